#pragma once
// The window kit: the few pieces of a window system that the front ends use. An application
// object (WindowKit) runs modal dialogs built from templates (dialog_template.h) with push
// buttons, static texts (in colours of their own where asked), group boxes, progress bars, icons
// and scrolling grids of tiles; it shows message boxes and hands
// out strings and icons by number. Back ends: Qt 6 Widgets (platform/qt) and Win32.
//
// Threads. The window thread is the one that runs the dialogs; every handler of DialogBase runs
// there. Control and WindowLink may be called from any thread: from another thread a call waits
// until the window thread has handled it, as a sent window message does. Once the window has
// ended they do nothing and return at once, so a worker thread never waits on a window that is
// gone and never touches one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/control_link.h"
#include "platform/device_broadcast.h"
#include "platform/dialog_template.h"

namespace kma::kit {

using Colour = std::uint32_t;  // 0xRRGGBB

// A solid brush: the colour a dialog asks its background, or a control's, to be painted in.
struct Brush {
  Colour colour = 0;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// An icon resource as the kit hands it out: null (id 0) when there is no such resource.
struct Icon {
  int id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const Icon&) const = default;
};

// Messages of the progress bar, numbered as the Win32 control numbers them.
// Set range: `second` holds the minimum in its low 16 bits, the maximum in its high 16 bits;
// returns the old range packed the same way.
inline constexpr std::uint32_t kProgressSetRange = 0x401;
// Set position: `first` is the position, moved into the range; returns the old position.
inline constexpr std::uint32_t kProgressSetPosition = platform::kProgressSetPosition;
// Get range: the minimum when `first` is non-zero, the maximum otherwise.
inline constexpr std::uint32_t kProgressGetRange = 0x407;
inline constexpr std::uint32_t kProgressGetPosition = 0x408;

constexpr std::intptr_t PackRange(int low, int high) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(low) & 0xFFFF) |
                                    ((static_cast<std::uint32_t>(high) & 0xFFFF) << 16));
}

// System commands (the window menu). The system keeps the low four bits for itself: compare
// command & kSysCommandMask.
inline constexpr std::uint32_t kSysCommandMask = 0xFFF0;
inline constexpr std::uint32_t kScMinimize = 0xF020;
inline constexpr std::uint32_t kScClose = 0xF060;
inline constexpr std::uint32_t kScRestore = 0xF120;

// What a control of a running dialog answers; ControlLink adds Enable, SetText, Send and
// WindowExists. Any thread (see the top of this file).
class Control : public platform::ControlLink {
 public:
  virtual ~Control() = default;
  virtual int Id() const = 0;
  virtual ControlKind Kind() const = 0;
  // The control's own enabled state.
  virtual bool IsEnabled() const = 0;
  // The text as set; a group box's caption. Empty once the window has ended.
  virtual std::string Text() const = 0;

  // A static text's colours: its text's and its background's, painted over the whole control
  // (for a result that can be read at a distance). Other kinds ignore it.
  virtual void SetColours(Colour /*text*/, Colour /*background*/) {}

  // Tile grids (ControlKind::TileGrid); other kinds ignore these and answer 0 or nothing.
  // The number of tiles: new tiles are made from the tile template as it stands, the tiles past
  // the count go.
  virtual void SetTileCount(int /*count*/) {}
  virtual int TileCount() const { return 0; }
  // The control `id` of tile `tile` (from 0): its text, a progress bar's position (on the
  // template bar's range, 0 to 100), a static text's colours. Tiles or ids that do not exist
  // are ignored.
  virtual void SetTileText(int /*tile*/, int /*id*/, const std::string& /*text*/) {}
  virtual std::string TileText(int /*tile*/, int /*id*/) const { return {}; }
  virtual void SetTilePosition(int /*tile*/, int /*id*/, int /*position*/) {}
  virtual int TilePosition(int /*tile*/, int /*id*/) const { return 0; }
  virtual void SetTileColours(int /*tile*/, int /*id*/, Colour /*text*/, Colour /*background*/) {}
  // What assistive technology says of tile `tile` as a whole; the tile takes the keyboard focus.
  virtual void SetTileAccessibleName(int /*tile*/, const std::string& /*name*/) {}
  virtual std::string TileAccessibleName(int /*tile*/) const { return {}; }
};

// A dialog's member control: bound to a control of the running window by
// DialogBase::BindControl, it passes every call on. Unbound it does nothing, answers false, 0
// or an empty text, and WindowExists is false. The binding is made on the window thread
// before any other thread sees the member.
class DialogItem : public platform::ControlLink {
 public:
  void Attach(std::shared_ptr<Control> control) { control_ = std::move(control); }
  Control* Get() const { return control_.get(); }
  int Id() const { return control_ ? control_->Id() : -1; }

  bool WindowExists() const override { return control_ && control_->WindowExists(); }
  void Enable(bool enabled) override {
    if (control_) control_->Enable(enabled);
  }
  bool IsEnabled() const { return control_ && control_->IsEnabled(); }
  void SetText(const std::string& text) override {
    if (control_) control_->SetText(text);
  }
  std::string Text() const { return control_ ? control_->Text() : std::string(); }
  std::intptr_t Send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) override {
    return control_ ? control_->Send(message, first, second) : 0;
  }

 private:
  std::shared_ptr<Control> control_;
};

class PushButton final : public DialogItem {};

class StaticText final : public DialogItem {
 public:
  void SetColours(Colour text, Colour background) {
    if (Get()) Get()->SetColours(text, background);
  }
};
class GroupBox final : public DialogItem {};

class ProgressBar final : public DialogItem {
 public:
  void SetRange(int low, int high) { Send(kProgressSetRange, 0, PackRange(low, high)); }
  // Returns the old position.
  int SetPos(int position) {
    return static_cast<int>(Send(kProgressSetPosition, static_cast<std::uintptr_t>(position), 0));
  }
  int GetPos() { return static_cast<int>(Send(kProgressGetPosition, 0, 0)); }
  int RangeLow() { return static_cast<int>(Send(kProgressGetRange, 1, 0)); }
  int RangeHigh() { return static_cast<int>(Send(kProgressGetRange, 0, 0)); }
};

// A scrolling grid of tiles, each holding its own copy of the tile template's controls.
class TileGrid final : public DialogItem {
 public:
  void SetTileCount(int count) {
    if (Get()) Get()->SetTileCount(count);
  }
  int TileCount() const { return Get() ? Get()->TileCount() : 0; }
  void SetTileText(int tile, int id, const std::string& text) {
    if (Get()) Get()->SetTileText(tile, id, text);
  }
  std::string TileText(int tile, int id) const { return Get() ? Get()->TileText(tile, id) : ""; }
  void SetTilePosition(int tile, int id, int position) {
    if (Get()) Get()->SetTilePosition(tile, id, position);
  }
  int TilePosition(int tile, int id) const { return Get() ? Get()->TilePosition(tile, id) : 0; }
  void SetTileColours(int tile, int id, Colour text, Colour background) {
    if (Get()) Get()->SetTileColours(tile, id, text, background);
  }
  void SetTileAccessibleName(int tile, const std::string& name) {
    if (Get()) Get()->SetTileAccessibleName(tile, name);
  }
  std::string TileAccessibleName(int tile) const {
    return Get() ? Get()->TileAccessibleName(tile) : "";
  }
};

// The window menu of a dialog. Window thread.
class Menu {
 public:
  virtual void AppendSeparator() = 0;
  // Choosing the item calls the dialog's OnSysCommand with `command`.
  virtual void AppendItem(std::uint32_t command, const std::string& text) = 0;

 protected:
  ~Menu() = default;
};

// What OnPaint draws with; valid during the call.
class PaintContext {
 public:
  // The client area, with its top left corner at 0, 0.
  virtual Rect ClientRect() const = 0;
  virtual void FillRect(const Rect& rect, Colour colour) = 0;
  // Draws the icon at the system's icon size with its top left corner at x, y.
  virtual void DrawIcon(int x, int y, Icon icon) = 0;
  // What the window paints when nobody handles the paint.
  virtual void PaintDefault() = 0;
  // A minimised window: paints what lies behind its icon.
  virtual void EraseIconBackground() = 0;

 protected:
  ~PaintContext() = default;
};

// What OnCtlColor is asked for, numbered as Win32 numbers it.
enum class CtlColorKind : std::uint32_t { Button = 3, Dialog = 4, Static = 6 };

// How a control's text is drawn on its brush.
enum class TextBackground : std::uint8_t { Opaque, Transparent };

// A running dialog's window as any thread reaches it, like a window handle: usable after the
// window has ended, when every call does nothing.
class WindowLink {
 public:
  virtual ~WindowLink() = default;
  virtual bool WindowExists() const = 0;
  // Runs `work` on the window thread after what is queued there now; returns at once. Dropped
  // when the window ends first.
  virtual void Post(std::function<void()> work) = 0;
  // A message box owned by the window with `text`, the program's name as caption and one OK
  // button, shown by the window thread. Returns once the operator has closed it, or at once
  // when the window has ended.
  virtual void MessageBox(const std::string& text) = 0;
  // Closes every message box this link's window shows, as its OK button would, on the window
  // thread after what is queued there now; returns at once. For a box whose question a change
  // has answered (a refusal to close while a run goes on, once the run has ended).
  virtual void CloseMessageBoxes() = 0;
};

// A running dialog's window, as its handlers see it. Window thread; valid from OnInitDialog to
// the end of OnDestroy.
class Dialog {
 public:
  // The control with `id`; null when the template has none. It stays valid (and inert once the
  // window has ended) as long as somebody holds it.
  virtual std::shared_ptr<Control> Item(int id) = 0;
  virtual std::shared_ptr<WindowLink> Link() = 0;
  // Ends the modal run with `result` once the handler running now returns.
  virtual void End(int result) = 0;
  // The icon of the window's frame (big) and of its caption and task bar entry (small).
  virtual void SetIcon(Icon icon, bool big) = 0;
  // The window menu; null when the dialog has none.
  virtual Menu* SystemMenu() = 0;
  // What the window does with a system command nobody handles (minimise, close, ...).
  virtual void DefaultSysCommand(std::uint32_t command) = 0;
  virtual bool IsMinimized() const = 0;
  // Paints the whole window again soon.
  virtual void Invalidate() = 0;
  // Tells the person at the desktop outside the window, as a failure must be: a desktop
  // notification (the freedesktop service over D-Bus) or a balloon from the tray. False when
  // the system took none (no service); the window is unchanged either way. Window thread.
  virtual bool Notify(const std::string& /*title*/, const std::string& /*body*/) { return false; }

 protected:
  ~Dialog() = default;
};

class WindowKit;

// A modal dialog of the program: derive, override the handlers it needs, DoModal. The kit calls
// the handlers on the window thread while the dialog runs.
class DialogBase {
 public:
  DialogBase(WindowKit& kit, int templateId, DialogBase* parent = nullptr)
      : kit_(kit), templateId_(templateId), parent_(parent) {}
  virtual ~DialogBase() = default;
  DialogBase(const DialogBase&) = delete;
  DialogBase& operator=(const DialogBase&) = delete;

  // Builds the window from the template, runs it until it ends and returns its result; -1
  // when the template does not exist.
  int DoModal();

  WindowKit& Kit() const { return kit_; }
  int TemplateId() const { return templateId_; }
  DialogBase* Parent() const { return parent_; }
  // The window while the dialog runs; null before and after.
  Dialog* Window() const { return window_; }

  void EndDialog(int result) {
    if (window_) window_->End(result);
  }
  // Binds `member` to the window's control `id` (nothing happens when there is none).
  void BindControl(int id, DialogItem& member) {
    if (window_) member.Attach(window_->Item(id));
  }

  // The controls exist. The base binds them through DoDataExchange. True: the kit gives the
  // focus to the first tab-stop control.
  virtual bool OnInitDialog() {
    DoDataExchange();
    return true;
  }
  virtual void DoDataExchange() {}
  // A push button was clicked. The base sends OK and Cancel to OnOK and OnCancel. True when
  // handled.
  virtual bool OnCommand(int id) {
    if (id == kIdOk) {
      OnOK();
      return true;
    }
    if (id == kIdCancel) {
      OnCancel();
      return true;
    }
    return false;
  }
  // Enter on OK; Escape, the close box and the window menu's close item come as Cancel.
  virtual void OnOK() { EndDialog(kIdOk); }
  virtual void OnCancel() { EndDialog(kIdCancel); }
  virtual void OnSysCommand(std::uint32_t command) {
    if (window_) window_->DefaultSysCommand(command);
  }
  virtual void OnPaint(PaintContext& paint) { paint.PaintDefault(); }
  // The brush for the dialog's background or a control's; null: the kit's own. The Qt back end
  // asks once, after OnInitDialog, for the dialog and for each static text and group box.
  virtual const Brush* OnCtlColor(CtlColorKind /*kind*/, Control* /*control*/,
                                  TextBackground& /*background*/) {
    return nullptr;
  }
  // A device event (kDeviceArrival, ...) with its record. The dialog calls it itself, on the
  // window thread, for each volume notice it hears of; a back end delivers the system's device
  // messages here only when its program asks it to and has no notice source of its own (the
  // Win32 kit's deliverDeviceChanges), so no notice is handled twice.
  virtual int OnDeviceChange(std::uint32_t /*event*/, const DeviceBroadcastHeader* /*data*/) {
    return 0;
  }
  // The user's session is about to end (log-off, shutdown): a reason to hold it up, shown by the
  // system, or nothing to let it end. Back ends ask where the system asks them.
  virtual std::string OnQueryEndSession() { return {}; }
  // The window is about to go; its controls still answer.
  virtual void OnDestroy() {}

  // For the back end: the window of the current run, or null when it ends.
  void AttachWindow(Dialog* window) { window_ = window; }

 private:
  WindowKit& kit_;
  int templateId_;
  DialogBase* parent_;
  Dialog* window_ = nullptr;
};

// The application object of a program's windows. Window thread.
class WindowKit {
 public:
  virtual ~WindowKit() = default;

  // Runs `dialog` modally from its template, owned by its parent's window when it has one.
  // Returns the result it ended with; -1 when the template does not exist.
  virtual int RunModal(DialogBase& dialog) = 0;
  // The string with `id`; empty when there is none.
  virtual std::string LoadString(int id) = 0;
  // The icon with `id`; null when there is none.
  virtual Icon LoadIcon(int id) = 0;
  // Width and height of an icon as the system draws it, in pixels.
  virtual int SystemIconSize() = 0;
  // The program's name: the caption of its message boxes.
  virtual const std::string& AppName() const = 0;
  // Lets a skinning library restyle the windows where the system has one (Windows: ClassXP.dll
  // when it can be loaded); nothing depends on its effect, and elsewhere it does nothing.
  virtual void ApplySkin() {}
};

inline int DialogBase::DoModal() {
  return kit_.RunModal(*this);
}

}  // namespace kma::kit
