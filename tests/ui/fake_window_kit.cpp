/*
 * Keeps windows in memory and lets the test play the window thread. Open builds a FakeWindow from
 * a dialog template; the window, its controls and its link share one WindowLife, and once Destroy
 * clears its alive flag they ignore further changes. Posted work waits in that shared queue until
 * RunPosted or RunPostedUntil takes it, while calls on a control act at once under the control's
 * own mutex.
 */
#include "tests/ui/fake_window_kit.h"

#include <algorithm>

namespace kma::test {
namespace {

// Holds the life lock only for the look, so a control never holds it together with its own mutex
// and the two cannot deadlock.
bool Alive(WindowLife& life) {
  std::lock_guard lock(life.mutex);
  return life.alive;
}

class FakeLink final : public kit::WindowLink {
 public:
  explicit FakeLink(std::shared_ptr<WindowLife> life) : life_(std::move(life)) {}

  bool WindowExists() const override { return Alive(*life_); }
  void Post(std::function<void()> work) override {
    std::lock_guard lock(life_->mutex);
    // Check and push share one lock, so nothing can slip into the queue after Destroy has emptied
    // it.
    if (life_->alive) life_->posted.push_back(std::move(work));
    life_->postedWake.notify_all();
  }
  void MessageBox(const std::string& text) override {
    std::lock_guard lock(life_->mutex);
    if (life_->alive) life_->messages.push_back(text);
  }
  void CloseMessageBoxes() override {
    std::lock_guard lock(life_->mutex);
    if (life_->alive) ++life_->messageBoxesClosed;
  }

 private:
  std::shared_ptr<WindowLife> life_;
};

}  // namespace

// The tile template is kept by pointer, not copied, so it must outlive the control. For other
// kinds it is null, which turns SetTileCount into a no-op. The template's text is the starting
// text but does not count in TextsSet.
FakeControl::FakeControl(std::shared_ptr<WindowLife> life, const kit::ControlTemplate& control)
    : life_(std::move(life)),
      id_(control.id),
      kind_(control.kind),
      tileTemplate_(control.kind == kit::ControlKind::TileGrid ? control.tile : nullptr),
      enabled_((control.style & kit::kDisabled) == 0),
      text_(control.text) {}

bool FakeControl::WindowExists() const {
  return Alive(*life_);
}

void FakeControl::Enable(bool enabled) {
  if (!Alive(*life_)) return;
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool FakeControl::IsEnabled() const {
  if (!Alive(*life_)) return false;
  std::lock_guard lock(mutex_);
  return enabled_;
}

void FakeControl::SetText(const std::string& text) {
  if (!Alive(*life_)) return;
  std::lock_guard lock(mutex_);
  text_ = text;
  textsSet_.push_back(text);
}

std::string FakeControl::Text() const {
  if (!Alive(*life_)) return {};
  std::lock_guard lock(mutex_);
  return text_;
}

std::intptr_t FakeControl::Send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
  if (!Alive(*life_) || kind_ != kit::ControlKind::ProgressBar) return 0;
  std::lock_guard lock(mutex_);
  switch (message) {
    // The limits come packed in `second`, low limit in the low 16 bits: 0x00640000 means 0 to 100.
    // The old range is returned packed the same way. std::clamp needs low <= high, so a reversed
    // range such as 10 to 5 is treated as 10 to 10.
    case kit::kProgressSetRange: {
      const std::intptr_t old = kit::PackRange(low_, high_);
      low_ = static_cast<int>(second & 0xFFFF);
      high_ = static_cast<int>((second >> 16) & 0xFFFF);
      position_ = std::clamp(position_, low_, std::max(low_, high_));
      return old;
    }
    case kit::kProgressSetPosition: {
      const int old = position_;
      const int asked = static_cast<int>(static_cast<std::intptr_t>(first));
      // Logged before clamping: with the range 0 to 100, asking for 150 records 150 and leaves the
      // bar at 100.
      positionsSet_.push_back(asked);
      position_ = std::clamp(asked, low_, std::max(low_, high_));
      return old;
    }
    case kit::kProgressGetPosition:
      return position_;
    case kit::kProgressGetRange:
      // Nonzero `first` asks for the low limit, zero for the high one.
      return first ? low_ : high_;
    default:
      return 0;
  }
}

void FakeControl::SetColours(kit::Colour text, kit::Colour background) {
  if (!Alive(*life_) || kind_ != kit::ControlKind::StaticText) return;
  std::lock_guard lock(mutex_);
  colours_ = std::pair{text, background};
}

FakeControl::Colours FakeControl::ColoursSet() const {
  std::lock_guard lock(mutex_);
  return colours_;
}

// Tiles are added and dropped at the end, so those that stay keep their state: going from 2 to 3
// fills only the third from the template. A negative count empties the grid.
void FakeControl::SetTileCount(int count) {
  if (!Alive(*life_) || !tileTemplate_) return;
  std::lock_guard lock(mutex_);
  const auto wanted = static_cast<std::size_t>(std::max(count, 0));
  while (tiles_.size() < wanted) {
    std::map<int, TileControl> tile;
    for (const kit::ControlTemplate& control : tileTemplate_->controls) {
      // Controls with id -1 cannot be addressed, so they are not kept.
      if (control.id != -1) tile[control.id].text = std::string(control.text);
    }
    tiles_.push_back(std::move(tile));
  }
  tiles_.resize(wanted);
}

int FakeControl::TileCount() const {
  if (!Alive(*life_)) return 0;
  std::lock_guard lock(mutex_);
  return static_cast<int>(tiles_.size());
}

// The caller must hold mutex_ for as long as it uses the pointer, since SetTileCount can free the
// tile. An unknown tile or id gives null, which the setters ignore and the getters turn into an
// empty value.
FakeControl::TileControl* FakeControl::FindTileControl(int tile, int id) {
  if (tile < 0 || static_cast<std::size_t>(tile) >= tiles_.size()) return nullptr;
  auto& controls = tiles_[static_cast<std::size_t>(tile)];
  const auto found = controls.find(id);
  return found == controls.end() ? nullptr : &found->second;
}

const FakeControl::TileControl* FakeControl::FindTileControl(int tile, int id) const {
  return const_cast<FakeControl*>(this)->FindTileControl(tile, id);
}

void FakeControl::SetTileText(int tile, int id, const std::string& text) {
  if (!Alive(*life_)) return;
  std::lock_guard lock(mutex_);
  if (TileControl* control = FindTileControl(tile, id)) control->text = text;
}

std::string FakeControl::TileText(int tile, int id) const {
  if (!Alive(*life_)) return {};
  std::lock_guard lock(mutex_);
  const TileControl* control = FindTileControl(tile, id);
  return control ? control->text : std::string();
}

void FakeControl::SetTilePosition(int tile, int id, int position) {
  if (!Alive(*life_)) return;
  std::lock_guard lock(mutex_);
  if (TileControl* control = FindTileControl(tile, id)) {
    // Tile bars have a fixed range, unlike the one kProgressSetRange changes: 130 is stored as
    // 100.
    control->position = std::clamp(position, 0, 100);
  }
}

int FakeControl::TilePosition(int tile, int id) const {
  if (!Alive(*life_)) return 0;
  std::lock_guard lock(mutex_);
  const TileControl* control = FindTileControl(tile, id);
  return control ? control->position : 0;
}

void FakeControl::SetTileColours(int tile, int id, kit::Colour text, kit::Colour background) {
  if (!Alive(*life_)) return;
  std::lock_guard lock(mutex_);
  if (TileControl* control = FindTileControl(tile, id)) {
    control->colours = std::pair{text, background};
  }
}

FakeControl::Colours FakeControl::TileColours(int tile, int id) const {
  std::lock_guard lock(mutex_);
  const TileControl* control = FindTileControl(tile, id);
  return control ? control->colours : Colours{};
}

// Needs no living window, so a test that still holds the control can read the record after the
// close.
std::vector<std::string> FakeControl::TextsSet() const {
  std::lock_guard lock(mutex_);
  return textsSet_;
}

std::vector<int> FakeControl::PositionsSet() const {
  std::lock_guard lock(mutex_);
  return positionsSet_;
}

int FakeControl::Position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::pair<int, int> FakeControl::Range() const {
  std::lock_guard lock(mutex_);
  return {low_, high_};
}

// link_ is built from life_, so life_ must stay declared before it in the class.
FakeWindow::FakeWindow(const kit::DialogTemplate& dialogTemplate, bool systemMenu)
    : templateId(dialogTemplate.id),
      hasSystemMenu(systemMenu),
      life_(std::make_shared<WindowLife>()),
      link_(std::make_shared<FakeLink>(life_)) {
  for (const kit::ControlTemplate& control : dialogTemplate.controls) {
    if (control.id != -1) controls_[control.id] = std::make_shared<FakeControl>(life_, control);
  }
}

std::shared_ptr<kit::Control> FakeWindow::Item(int id) {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

// Throws std::out_of_range for an id the template lacks, where Item returns null.
FakeControl& FakeWindow::Control(int id) {
  return *controls_.at(id);
}

std::vector<std::string> FakeWindow::Messages() const {
  std::lock_guard lock(life_->mutex);
  return life_->messages;
}

void FakeWindow::RunPosted() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(life_->mutex);
      if (!life_->alive || life_->posted.empty()) return;
      work = std::move(life_->posted.front());
      life_->posted.pop_front();
    }
    // Runs with the lock released, because the work may itself Post, which takes the same mutex.
    // Whatever it posts is run in this same call.
    work();
  }
}

// `quiet` limits each wait, not the whole call: it starts afresh after every piece of work. `done`
// is asked without the lock, so it may call Messages.
bool FakeWindow::RunPostedUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds quiet) {
  for (;;) {
    if (done()) return true;
    std::function<void()> work;
    {
      std::unique_lock lock(life_->mutex);
      // The end of the window also satisfies the wait, so Destroy on another thread ends it
      // without waiting out `quiet`.
      if (!life_->postedWake.wait_for(lock, quiet,
                                      [this] { return !life_->alive || !life_->posted.empty(); })) {
        return false;
      }
      if (!life_->alive) return done();
      work = std::move(life_->posted.front());
      life_->posted.pop_front();
    }
    work();
  }
}

// Work still queued is dropped unrun. The flag never goes back to true; a reopened dialog gets a
// new window with a new WindowLife.
void FakeWindow::Destroy() {
  std::lock_guard lock(life_->mutex);
  life_->alive = false;
  life_->posted.clear();
  life_->postedWake.notify_all();
}

FakeWindowKit::FakeWindowKit(const kit::Resources& resources) : resources_(resources) {}

FakeWindow& FakeWindowKit::Open(kit::DialogBase& dialog) {
  static const kit::DialogTemplate kNoTemplate{};
  // An unknown template id still opens a window, one without controls; RunModal refuses it
  // beforehand.
  const kit::DialogTemplate* dialogTemplate = kit::FindDialog(resources_, dialog.TemplateId());
  auto window =
      std::make_unique<FakeWindow>(dialogTemplate ? *dialogTemplate : kNoTemplate, systemMenus);
  FakeWindow& opened = *window;
  open_[&dialog] = std::move(window);
  // Attached before OnInitDialog so that the handler already has its window.
  dialog.AttachWindow(&opened);
  dialog.OnInitDialog();
  return opened;
}

// The order matters: OnDestroy runs while the controls still respond, then they fall silent, and
// the dialog lets go of its pointer before erase frees the window. A dialog that is not open is
// ignored.
void FakeWindowKit::Close(kit::DialogBase& dialog) {
  const auto found = open_.find(&dialog);
  if (found == open_.end()) return;
  dialog.OnDestroy();
  found->second->Destroy();
  dialog.AttachWindow(nullptr);
  open_.erase(found);
}

int FakeWindowKit::RunModal(kit::DialogBase& dialog) {
  if (!kit::FindDialog(resources_, dialog.TemplateId())) return -1;
  modalRuns.push_back(dialog.TemplateId());
  FakeWindow& window = Open(dialog);
  dialog.OnCommand(kit::kIdOk);
  // Read before Close, which frees the window. If the OK handler did not call End, the result is
  // 0.
  const int result = window.ended ? window.endResult : 0;
  Close(dialog);
  return result;
}

}  // namespace kma::test
