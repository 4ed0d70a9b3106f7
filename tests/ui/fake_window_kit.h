#pragma once
// A test double of the window kit: windows without a screen whose controls keep their state,
// message boxes that are answered at once and kept, a window menu that keeps its items, and a
// queue of posted work that the test runs when it plays the window thread. Calls from other
// threads take effect at once (under a lock) instead of waiting for the window thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_kit.h"

namespace kma::test {

// Whether the window a control or link belongs to still exists.
struct WindowLife {
  std::mutex mutex;
  bool alive = true;
  // Message boxes shown (text); any thread.
  std::vector<std::string> messages;
  int messageBoxesClosed = 0;  // calls of CloseMessageBoxes
  std::deque<std::function<void()>> posted;
  std::condition_variable postedWake;  // told of each Post
};

class FakeControl final : public kit::Control {
 public:
  FakeControl(std::shared_ptr<WindowLife> life, const kit::ControlTemplate& control);

  int Id() const override { return id_; }
  kit::ControlKind Kind() const override { return kind_; }
  bool WindowExists() const override;
  void Enable(bool enabled) override;
  bool IsEnabled() const override;
  void SetText(const std::string& text) override;
  std::string Text() const override;
  std::intptr_t Send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) override;
  void SetColours(kit::Colour text, kit::Colour background) override;
  void SetTileCount(int count) override;
  int TileCount() const override;
  void SetTileText(int tile, int id, const std::string& text) override;
  std::string TileText(int tile, int id) const override;
  void SetTilePosition(int tile, int id, int position) override;
  int TilePosition(int tile, int id) const override;
  void SetTileColours(int tile, int id, kit::Colour text, kit::Colour background) override;

  // A text and background colour, once set.
  using Colours = std::optional<std::pair<kit::Colour, kit::Colour>>;
  Colours ColoursSet() const;
  Colours TileColours(int tile, int id) const;

  // Every text set, in order.
  std::vector<std::string> TextsSet() const;
  // Every position the bar was set to, as asked (before it was moved into the range).
  std::vector<int> PositionsSet() const;
  int Position() const;
  std::pair<int, int> Range() const;

 private:
  // One control of a tile, as the grid keeps it.
  struct TileControl {
    std::string text;
    int position = 0;
    Colours colours;
  };
  TileControl* FindTileControl(int tile, int id);
  const TileControl* FindTileControl(int tile, int id) const;

  std::shared_ptr<WindowLife> life_;
  const int id_;
  const kit::ControlKind kind_;
  const kit::TileTemplate* tileTemplate_;
  mutable std::mutex mutex_;
  bool enabled_;
  std::string text_;
  std::vector<std::string> textsSet_;
  std::vector<int> positionsSet_;
  int low_ = 0, high_ = 100, position_ = 0;
  Colours colours_;
  std::vector<std::map<int, TileControl>> tiles_;
};

class FakeMenu final : public kit::Menu {
 public:
  void AppendSeparator() override { items.emplace_back(0, ""); }
  void AppendItem(std::uint32_t command, const std::string& text) override {
    items.emplace_back(command, text);
  }
  // A separator is {0, ""}.
  std::vector<std::pair<std::uint32_t, std::string>> items;
};

class FakeWindow final : public kit::Dialog {
 public:
  FakeWindow(const kit::DialogTemplate& dialogTemplate, bool systemMenu);

  std::shared_ptr<kit::Control> Item(int id) override;
  std::shared_ptr<kit::WindowLink> Link() override { return link_; }
  void End(int result) override {
    ended = true;
    endResult = result;
  }
  void SetIcon(kit::Icon icon, bool big) override { (big ? bigIcon : smallIcon) = icon; }
  kit::Menu* SystemMenu() override { return hasSystemMenu ? &menu : nullptr; }
  void DefaultSysCommand(std::uint32_t command) override { defaultSysCommands.push_back(command); }
  bool IsMinimized() const override { return minimized; }
  void Invalidate() override {}

  FakeControl& Control(int id);
  // The message boxes shown so far.
  std::vector<std::string> Messages() const;
  // Plays the window thread: runs what was posted, in order, until nothing is left.
  void RunPosted();
  // Plays the window thread as it waits for work: runs what is posted as it comes until `done`
  // holds after a piece of work (or at once), or nothing has come for `quiet`. Whether `done`
  // held.
  bool RunPostedUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds quiet = std::chrono::seconds(60));
  // The window goes: its controls and link fall silent.
  void Destroy();

  const int templateId;
  bool hasSystemMenu;
  FakeMenu menu;
  std::vector<std::uint32_t> defaultSysCommands;
  kit::Icon bigIcon, smallIcon;
  bool minimized = false;
  bool ended = false;
  int endResult = 0;

 private:
  std::shared_ptr<WindowLife> life_;
  std::map<int, std::shared_ptr<FakeControl>> controls_;
  std::shared_ptr<kit::WindowLink> link_;
};

class FakeWindowKit final : public kit::WindowKit {
 public:
  explicit FakeWindowKit(const kit::Resources& resources);

  // Opens `dialog` as a modal run would (OnInitDialog) and keeps it open for the test.
  FakeWindow& Open(kit::DialogBase& dialog);
  // Ends it as the end of a modal run does: OnDestroy, then the window goes.
  void Close(kit::DialogBase& dialog);

  // A nested modal run: opens the dialog, records its template and ends it with OK.
  int RunModal(kit::DialogBase& dialog) override;
  std::string LoadString(int id) override { return kit::LoadString(resources_, id); }
  kit::Icon LoadIcon(int id) override {
    return kit::FindIcon(resources_, id) ? kit::Icon{id} : kit::Icon{};
  }
  int SystemIconSize() override { return 32; }
  const std::string& AppName() const override { return appName_; }
  void ApplySkin() override { ++skinCalls; }

  // Templates of the nested modal runs, in order.
  std::vector<int> modalRuns;
  // Whether the windows made from now on have a window menu.
  bool systemMenus = true;
  int skinCalls = 0;

 private:
  const kit::Resources resources_;
  const std::string appName_ = "Downloader";
  std::map<kit::DialogBase*, std::unique_ptr<FakeWindow>> open_;
};

}  // namespace kma::test
