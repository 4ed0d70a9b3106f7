/*
 * Shows the kit's dialogs as native Win32 modal dialogs. RunModal finds a template, turns it into
 * the binary form Windows reads and runs a Win32Dialog, whose dialog procedure translates messages
 * into calls on the kit's event object. Controls and links handed out share a WindowGate with the
 * dialog: calls from other threads are sent through it to the window thread, posted work is queued
 * in it, and both stop once it closes. The dialog must be built on the thread that runs it.
 * Brushes and control colours are kept without a lock, for that thread alone.
 */
#include "platform/win32/win32_window_kit.h"

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/control_colours.h"
#include "platform/win32/tile_grid.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {
namespace {

// Private messages of a kit dialog. Call: run the std::function<void()> that lParam points at
// (sent, so the caller waits). Drain: run what Post queued.
constexpr UINT kCallMessage = WM_APP + 0x2C0;
constexpr UINT kDrainMessage = WM_APP + 0x2C1;

// The predefined control classes, by atom (the dialog template's short form).
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
// The progress bar has no atom in the template's short form, so its class goes in by name.
constexpr wchar_t kProgressClass[] = L"msctls_progress32";

// Win32Control::Send hands message numbers to the window unchanged, so the kit's constants must
// equal the system's; a mismatch stops the build here.
static_assert(kit::kProgressSetRange == PBM_SETRANGE);
static_assert(kit::kProgressSetPosition == PBM_SETPOS);
static_assert(kit::kProgressGetRange == PBM_GETRANGE);
static_assert(kit::kProgressGetPosition == PBM_GETPOS);
// System commands cross in both directions without translation: into OnSysCommand and back through
// DefaultSysCommand.
static_assert(kit::kScMinimize == SC_MINIMIZE && kit::kScClose == SC_CLOSE &&
              kit::kScRestore == SC_RESTORE);
static_assert(static_cast<UINT>(kit::CtlColorKind::Dialog) == CTLCOLOR_DLG &&
              static_cast<UINT>(kit::CtlColorKind::Static) == CTLCOLOR_STATIC &&
              static_cast<UINT>(kit::CtlColorKind::Button) == CTLCOLOR_BTN);

// Appends to a template under construction.
class TemplateWriter {
 public:
  void Word(WORD value) { words_.push_back(value); }
  // Low word first, the order a little-endian DWORD has in memory.
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  // Goes through short so that a negative coordinate keeps its 16-bit two's complement form: -1 is
  // stored as 0xFFFF.
  void Short(int value) { Word(static_cast<WORD>(static_cast<short>(value))); }
  // Strings in a template are UTF-16 with a closing zero; an empty one is that zero alone.
  void Text(std::string_view utf8) {
    for (wchar_t unit : Widen(utf8)) Word(static_cast<WORD>(unit));
    Word(0);
  }
  void ClassName(const wchar_t* name) {
    for (const wchar_t* unit = name; *unit; ++unit) Word(static_cast<WORD>(*unit));
    Word(0);
  }
  // 0xFFFF where a string could begin tells Windows that one word follows, a class atom or a
  // resource number, in place of text.
  void Ordinal(WORD value) {
    Word(0xFFFF);
    Word(value);
  }
  // Counts from the start of the template: after 33 words (66 bytes) one zero word is added, and
  // the next item starts at byte 68.
  void AlignToDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  // Moves the words out, so the writer is finished after this.
  std::vector<WORD> Take() { return std::move(words_); }

 private:
  std::vector<WORD> words_;
};

DWORD DialogStyle(const kit::DialogTemplate& dialogTemplate) {
  // DS_SETFONT promises a point size and a face name after the caption; BuildDialogTemplate writes
  // both without a condition, and the two must change together.
  DWORD style = WS_POPUP | DS_SETFONT;
  if (dialogTemplate.style & kit::kCaption) style |= WS_CAPTION;
  if (dialogTemplate.style & kit::kSystemMenu) style |= WS_SYSMENU;
  if (dialogTemplate.style & kit::kMinimizeBox) style |= WS_MINIMIZEBOX;
  if (dialogTemplate.style & kit::kModalFrame) style |= DS_MODALFRAME;
  if (dialogTemplate.style & kit::kResizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  if (dialogTemplate.style & kit::kVisible) style |= WS_VISIBLE;
  return style;
}

}  // namespace

DWORD ControlWindowStyle(const kit::ControlTemplate& control) {
  // Controls start out visible: the kit's style has no flag here to hide one.
  DWORD style = WS_CHILD | WS_VISIBLE;
  if (control.style & kit::kTabStop) style |= WS_TABSTOP;
  if (control.style & kit::kDisabled) style |= WS_DISABLED;
  if (control.style & kit::kBorder) style |= WS_BORDER;
  switch (control.kind) {
    case kit::ControlKind::PushButton:
      style |= BS_PUSHBUTTON;
      break;
    case kit::ControlKind::DefaultPushButton:
      style |= BS_DEFPUSHBUTTON;
      break;
    case kit::ControlKind::StaticText:
      style |= SS_LEFT;
      // Without SS_NOPREFIX a static text takes "&" as the mark of an access key and does not show
      // it.
      if (control.style & kit::kNoPrefix) style |= SS_NOPREFIX;
      break;
    case kit::ControlKind::GroupBox:
      style |= BS_GROUPBOX;
      if (control.style & kit::kCaptionCentred) style |= BS_CENTER;
      break;
    case kit::ControlKind::ProgressBar:
      break;
    case kit::ControlKind::Icon:
      style |= SS_ICON;
      break;
    case kit::ControlKind::TileGrid:
      // Its tiles are its children: it does not paint over them.
      style |= WS_VSCROLL | WS_CLIPCHILDREN;
      break;
  }
  return style;
}

// Writes a DLGTEMPLATE followed by one DLGITEMTEMPLATE for each control. Windows reads the fields
// by position alone, so neither their order nor their widths may change, and optional parts still
// need their zero word. The controls keep the order of the kit's template, on which
// Win32Dialog::OnInit relies to match windows to controls.
std::vector<WORD> BuildDialogTemplate(const kit::DialogTemplate& dialogTemplate) {
  TemplateWriter out;
  out.Dword(DialogStyle(dialogTemplate));
  out.Dword((dialogTemplate.style & kit::kAppWindow) ? WS_EX_APPWINDOW : 0);
  out.Word(static_cast<WORD>(dialogTemplate.controls.size()));
  // The position, x and then y, is zero; only the size comes from the kit's template.
  out.Short(0);
  out.Short(0);
  out.Short(dialogTemplate.cx);
  out.Short(dialogTemplate.cy);
  out.Word(0);  // no menu
  out.Word(0);  // the dialog class
  out.Text(dialogTemplate.caption);
  out.Word(static_cast<WORD>(dialogTemplate.pointSize));
  out.Text(dialogTemplate.fontFace);
  for (const kit::ControlTemplate& control : dialogTemplate.controls) {
    // Every item has to begin on a DWORD boundary. The texts before it vary in length, so without
    // the padding Windows would read the item from the wrong place.
    out.AlignToDword();
    out.Dword(ControlWindowStyle(control));
    // Tab goes on into a grid, from tile to tile.
    out.Dword(control.kind == kit::ControlKind::TileGrid ? WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT
                                                         : 0);
    out.Short(control.x);
    out.Short(control.y);
    out.Short(control.cx);
    out.Short(control.cy);
    out.Word(static_cast<WORD>(control.id));  // -1 becomes 0xFFFF, the usual "no id"
    switch (control.kind) {
      case kit::ControlKind::PushButton:
      case kit::ControlKind::DefaultPushButton:
      case kit::ControlKind::GroupBox:
        out.Ordinal(kButtonClass);
        out.Text(control.text);
        break;
      case kit::ControlKind::StaticText:
        out.Ordinal(kStaticClass);
        out.Text(control.text);
        break;
      case kit::ControlKind::ProgressBar:
        out.ClassName(kProgressClass);
        out.Text(control.text);
        break;
      case kit::ControlKind::Icon:
        out.Ordinal(kStaticClass);
        // An icon control's title is the number of an icon resource rather than text, so it too is
        // written as an ordinal.
        out.Ordinal(static_cast<WORD>(control.iconId));
        break;
      case kit::ControlKind::TileGrid:
        out.ClassName(kTileGridClass);
        out.Text(control.text);
        break;
    }
    out.Word(0);  // no creation data
  }
  return out.Take();
}

namespace {

// What the threads of the process share about one window: its handle while it exists, and
// what was posted to it. Calls from other threads go through here.
class WindowGate {
 public:
  explicit WindowGate(DWORD windowThread) : windowThread_(windowThread) {}

  // Called from OnInit, before the kit's event object gets the dialog; until then calls and posts
  // do nothing.
  void Open(HWND window) { window_.store(window); }
  // Window thread: from now on calls do nothing, and what was posted is dropped.
  void Close() {
    // The handle goes first, so that calls starting from here on are refused before the queue is
    // emptied.
    window_.store(nullptr);
    std::lock_guard lock(mutex_);
    posted_.clear();
  }
  bool IsOpen() const { return window_.load() != nullptr; }
  HWND Window() const { return window_.load(); }

  // Runs `work` on the window thread and returns once it has run; false, without running it,
  // when the window has ended. From another thread this is a sent message: the caller waits.
  bool Call(const std::function<void()>& work) {
    // One reading for the whole call: the window may end on its own thread between the test and
    // the send.
    const HWND window = window_.load();
    if (!window) return false;
    // On the window thread the work runs at once, without a message. Work that is already inside a
    // Call can therefore use other controls' methods, which call again.
    if (GetCurrentThreadId() == windowThread_) {
      work();
      return true;
    }
    // Only the address travels to the other thread. The function and what its lambda captured by
    // reference live on the caller's stack, which stays in place while the caller waits for the
    // answer.
    const std::function<void()>* pointer = &work;
    DWORD_PTR answer = 0;
    // A window that ends meanwhile answers nothing: SendMessage then fails and returns.
    return SendMessageTimeoutW(window, kCallMessage, 0, reinterpret_cast<LPARAM>(pointer),
                               SMTO_NORMAL, 0x7FFFFFFF, &answer) != 0 &&
           answer != 0;
  }

  // Queues work for the window thread and returns without waiting, even when called on that
  // thread. Once the window has ended, the work is dropped without a word.
  void Post(std::function<void()> work) {
    const HWND window = window_.load();
    if (!window) return;
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
    }
    // Sent after the lock is released, one message for each post. A drain may run the work of
    // several posts; the messages left over then find an empty queue and do nothing.
    PostMessageW(window, kDrainMessage, 0, 0);
  }

  // Window thread.
  void Drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        // The work is taken out of the queue before it runs, so a nested drain, for example from
        // the loop of a message box it shows, does not run it twice.
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      // Runs with the mutex free: the work may itself Post, or end the window and so reach Close,
      // both of which lock the same mutex. What it posts is run by this loop too.
      work();
    }
  }

 private:
  // The thread that owns the window. Call compares against it to choose between running directly
  // and sending.
  const DWORD windowThread_;
  std::atomic<HWND> window_{nullptr};
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

// Window thread.
std::string WindowText(HWND window) {
  // One unit more than the length, for the closing zero that GetWindowTextW writes.
  std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  // The length told beforehand may be more than the real one, so the string is cut to the count
  // actually copied, which leaves out the closing zero.
  wide.resize(
      static_cast<std::size_t>(GetWindowTextW(window, wide.data(), static_cast<int>(wide.size()))));
  return Narrow(wide);
}

// A control's face to the program, usable from any thread. What touches the window goes through
// the gate, and the lambdas may capture locals by reference because Call does not return before
// they have run. Once the dialog has ended, setters do nothing and getters give their starting
// value: false, 0 or an empty string. A holder may keep the object longer than the dialog lives.
class Win32Control final : public kit::Control {
 public:
  // `colours`: the dialog's, which outlives the window.
  Win32Control(std::shared_ptr<WindowGate> gate, HWND control, int id, kit::ControlKind kind,
               ControlColours& colours)
      : gate_(std::move(gate)), control_(control), id_(id), kind_(kind), colours_(colours) {}

  int Id() const override { return id_; }
  kit::ControlKind Kind() const override { return kind_; }
  // Answers for the dialog as a whole, since the gate is shared by all its controls.
  bool WindowExists() const override { return gate_->IsOpen(); }
  HWND Handle() const { return control_; }

  void Enable(bool enabled) override {
    gate_->Call([&] { EnableWindow(control_, enabled ? TRUE : FALSE); });
  }
  bool IsEnabled() const override {
    bool enabled = false;
    gate_->Call([&] { enabled = IsWindowEnabled(control_) != FALSE; });
    return enabled;
  }
  void SetText(const std::string& text) override {
    gate_->Call([&] { SetWindowTextW(control_, Widen(text).c_str()); });
  }
  std::string Text() const override {
    std::string text;
    gate_->Call([&] { text = WindowText(control_); });
    return text;
  }
  // The message goes to the control as it is. A result of 0 may be the control's own answer or
  // mean that the window has ended; WindowExists helps to tell them apart.
  std::intptr_t Send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) override {
    std::intptr_t result = 0;
    gate_->Call([&] { result = SendMessageW(control_, message, first, second); });
    return result;
  }

  void SetColours(kit::Colour text, kit::Colour background) override {
    // Other kinds are ignored: the dialog looks these colours up only when a static text is about
    // to be painted.
    if (kind_ != kit::ControlKind::StaticText) return;
    // Changes the dialog's shared table on the window thread, where CtlColor reads it, so the
    // table needs no lock.
    gate_->Call([&] { colours_.Set(control_, text, background); });
  }

  void SetTileCount(int count) override {
    gate_->Call([&] { win32::SetTileCount(control_, count); });
  }
  int TileCount() const override {
    int count = 0;
    gate_->Call([&] { count = win32::TileCount(control_); });
    return count;
  }
  void SetTileText(int tile, int id, const std::string& text) override {
    OnTileControl(tile, id, [&](const TileControl& control) {
      SetWindowTextW(control.window, Widen(text).c_str());
    });
  }
  std::string TileText(int tile, int id) const override {
    std::string text;
    OnTileControl(tile, id, [&](const TileControl& control) { text = WindowText(control.window); });
    return text;
  }
  void SetTilePosition(int tile, int id, int position) override {
    OnTileControl(tile, id, [&](const TileControl& control) {
      // A position makes sense for a progress bar alone; the same id on another kind of control is
      // left untouched.
      if (control.kind == kit::ControlKind::ProgressBar) {
        SendMessageW(control.window, PBM_SETPOS, static_cast<WPARAM>(position), 0);
      }
    });
  }
  // Gives 0 for a tile or id that is not there and for a control that is not a progress bar, the
  // same as for an empty bar.
  int TilePosition(int tile, int id) const override {
    int position = 0;
    OnTileControl(tile, id, [&](const TileControl& control) {
      if (control.kind == kit::ControlKind::ProgressBar) {
        position = static_cast<int>(SendMessageW(control.window, PBM_GETPOS, 0, 0));
      }
    });
    return position;
  }
  void SetTileColours(int tile, int id, kit::Colour text, kit::Colour background) override {
    OnTileControl(tile, id, [&](const TileControl& control) {
      if (control.kind == kit::ControlKind::StaticText) {
        SetTileControlColours(control_, control.window, text, background);
      }
    });
  }
  void SetTileAccessibleName(int tile, const std::string& name) override {
    if (kind_ != kit::ControlKind::TileGrid) return;
    gate_->Call([&] {
      // The accessible name is kept as the window text of the tile itself, not of a control on it.
      // A tile that has no window is passed over.
      if (const HWND window = TileWindow(control_, tile)) {
        SetWindowTextW(window, Widen(name).c_str());
      }
    });
  }
  std::string TileAccessibleName(int tile) const override {
    std::string name;
    if (kind_ != kit::ControlKind::TileGrid) return name;
    gate_->Call([&] {
      if (const HWND window = TileWindow(control_, tile)) name = WindowText(window);
    });
    return name;
  }

 private:
  // Runs `work` on the window thread with the control `id` of tile `tile`, when this is a tile
  // grid that has it.
  template <typename Work>
  void OnTileControl(int tile, int id, Work work) const {
    // The kind never changes, so this is settled without a trip to the window thread.
    if (kind_ != kit::ControlKind::TileGrid) return;
    gate_->Call([&] {
      // Looked up anew for each call and on the window thread, so that finding the control and
      // using it happen in one step there. No tile handle is kept between calls.
      const TileControl control = FindTileControl(control_, tile, id);
      if (control.window) work(control);
    });
  }

  std::shared_ptr<WindowGate> gate_;
  const HWND control_;
  const int id_;
  const kit::ControlKind kind_;
  // Touched only inside Call, which refuses once the gate is closed, so a control that outlives
  // its dialog does not reach through this reference.
  ControlColours& colours_;
};

// The message boxes the window thread shows now, innermost last. MessageBoxW gives no handle
// of its box; a hook on the thread sees the box once it has laid itself out (its WM_INITDIALOG
// has returned), whether or not it is ever activated: a box shown while another program is in
// front is not.
thread_local std::vector<HWND> shownBoxes;
// Set just before MessageBoxW and cleared by the hook at the first dialog it sees start, so that a
// dialog opened later from inside the box's loop is not taken for the box.
thread_local bool awaitingBox = false;

// Widens a box whose caption is wider than the box (the system would cut it, "D… r") and
// centres its OK button again.
void KeepCaptionWhole(HWND box) {
  // The caption's font has to be asked for, as the text is measured outside the caption itself.
  // Without the metrics the box stays as the system made it.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
  wchar_t caption[256] = {};
  const int length = GetWindowTextW(box, caption, 256);
  const HDC screen = GetDC(nullptr);
  const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  // The old font is put back before the new one is deleted, as a font must not be deleted while a
  // device context has it selected.
  const HGDIOBJ old = SelectObject(screen, font);
  SIZE extent{};
  GetTextExtentPoint32W(screen, caption, length, &extent);
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  // The caption's icon, its close button and the frame's edges beside the text.
  const int needed = extent.cx + 2 * GetSystemMetrics(SM_CXSIZE) +
                     4 * GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXSMICON);
  RECT frame{};
  GetWindowRect(box, &frame);
  const int width = frame.right - frame.left;
  // A box that is wide enough is left alone, so this can widen a box but never narrow it.
  if (width >= needed) return;
  // Half of the growth goes to the left, which keeps the middle where it was: from 200 to 260
  // wide, the left edge moves 30 to the left.
  SetWindowPos(box, nullptr, frame.left - (needed - width) / 2, frame.top, needed,
               frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (const HWND ok = GetDlgItem(box, IDOK)) {
    RECT client{};
    RECT button{};
    GetClientRect(box, &client);
    GetWindowRect(ok, &button);
    // From screen to client coordinates of the box; the two points are the rectangle's corners.
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&button), 2);
    SetWindowPos(ok, nullptr, (client.right - (button.right - button.left)) / 2, button.top, 0, 0,
                 SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// Runs on the window thread after a window procedure has returned, which is why the box's layout
// can be measured and changed here. Messages arrive for all windows of the thread, so the flag and
// the message are tested before the class name is fetched.
LRESULT CALLBACK NoteMessageBox(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && awaitingBox && call->message == WM_INITDIALOG) {
    const HWND window = call->hwnd;
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // The system's class for dialogs, which message boxes belong to.
    if (std::wstring_view(name) == L"#32770") {
      awaitingBox = false;
      shownBoxes.push_back(window);
      KeepCaptionWhole(window);
    }
  }
  // Passed on in all cases, so that other hooks on the thread still see the message.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// What other threads hold to reach the dialog. It has the gate and its own copy of the program's
// name but no pointer to the dialog, so it may be kept after the dialog has ended.
class Win32WindowLink final : public kit::WindowLink {
 public:
  Win32WindowLink(std::shared_ptr<WindowGate> gate, std::string appName)
      : gate_(std::move(gate)), appName_(std::move(appName)) {}

  bool WindowExists() const override { return gate_->IsOpen(); }
  void Post(std::function<void()> work) override { gate_->Post(std::move(work)); }
  void MessageBox(const std::string& text) override {
    // The caller, on whichever thread, waits until the user has answered the box. Meanwhile the
    // box's own message loop keeps the window thread working, so calls and posted work still get
    // through.
    gate_->Call([&] {
      // Bound to this thread alone and removed once the box is gone. If it cannot be set, the box
      // is shown all the same, but it is neither widened nor listed.
      const HHOOK hook =
          SetWindowsHookExW(WH_CALLWNDPROCRET, NoteMessageBox, nullptr, GetCurrentThreadId());
      // Boxes can nest, as work run by the loop of one may show another. Cutting back to this size
      // removes the entry of this box and keeps those of the outer ones.
      const std::size_t outer = shownBoxes.size();
      awaitingBox = true;
      ::MessageBoxW(gate_->Window(), Widen(text).c_str(), Widen(appName_).c_str(), MB_OK);
      // Clears the flag also when no box came up, or a later dialog would be taken for it.
      awaitingBox = false;
      shownBoxes.resize(outer);
      if (hook) UnhookWindowsHookEx(hook);
    });
  }
  void CloseMessageBoxes() override {
    // Queued, because the list is thread-local and has to be read on the window thread. While a
    // box is open, its message loop dispatches the drain.
    gate_->Post([] {
      for (const HWND box : shownBoxes) {
        // A box may already be destroyed while its entry is still listed: the list is cut only
        // after MessageBoxW has returned.
        if (IsWindow(box)) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      }
    });
  }

 private:
  std::shared_ptr<WindowGate> gate_;
  const std::string appName_;
};

// Adds to a menu it does not own: nothing is destroyed here, as the system menu goes with its
// window.
class Win32Menu final : public kit::Menu {
 public:
  explicit Win32Menu(HMENU menu) : menu_(menu) {}
  void AppendSeparator() override { AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr); }
  void AppendItem(std::uint32_t command, const std::string& text) override {
    AppendMenuW(menu_, MF_STRING, command, Widen(text).c_str());
  }

 private:
  HMENU menu_;
};

// The icons of the program's resources, by number, at the two sizes a window shows.
class IconCache {
 public:
  explicit IconCache(HINSTANCE module) : module_(module) {}

  bool Has(int id) const {
    return FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14)) != nullptr;
  }
  // Shared icons: the system releases them with the module.
  HICON Get(kit::Icon icon, bool big) const {
    // The empty icon gives a null handle, which WM_SETICON takes as "no icon" and DrawIcon below
    // skips.
    if (!icon) return nullptr;
    const int width = GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    const int height = GetSystemMetrics(big ? SM_CYICON : SM_CYSMICON);
    return static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(icon.id), IMAGE_ICON, width,
                                         height, LR_DEFAULTCOLOR | LR_SHARED));
  }
  HINSTANCE Module() const { return module_; }

 private:
  HINSTANCE module_;
};

// Named ahead of its definition: painting takes brushes and icons from the dialog, so the two
// drawing methods are defined after it.
class Win32Dialog;

class Win32PaintContext final : public kit::PaintContext {
 public:
  Win32PaintContext(Win32Dialog& dialog, HWND window, HDC dc)
      : dialog_(dialog), window_(window), dc_(dc) {}
  kit::Rect ClientRect() const override {
    RECT rect{};
    GetClientRect(window_, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
  }
  void FillRect(const kit::Rect& rect, kit::Colour colour) override;
  void DrawIcon(int x, int y, kit::Icon icon) override;
  // A dialog has nothing of its own to paint: its background comes with the erase.
  void PaintDefault() override {}
  void EraseIconBackground() override {
    SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc_), 0);
  }

 private:
  Win32Dialog& dialog_;
  HWND window_;
  HDC dc_;
};

// One run of a modal dialog. Run creates the window, OnInit ties it to the kit's objects, Dispatch
// translates its messages, and WM_DESTROY closes the gate. It lives on the stack of RunModal, so
// what may outlast it (gate, controls, link) is held by shared pointers.
class Win32Dialog final : public kit::Dialog {
 public:
  Win32Dialog(const IconCache& icons, const std::string& appName, kit::DialogBase& events,
              const kit::DialogTemplate& dialogTemplate, Win32KitOptions options)
      : icons_(icons),
        appName_(appName),
        events_(events),
        template_(dialogTemplate),
        options_(options),
        gate_(std::make_shared<WindowGate>(GetCurrentThreadId())) {}

  ~Win32Dialog() {
    // The window has ended by now, so nothing paints with these brushes any more.
    for (const auto& [colour, brush] : brushes_) DeleteObject(brush);
  }
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

  INT_PTR Run(HWND owner) {
    const std::vector<WORD> bytes = BuildDialogTemplate(template_);
    const INT_PTR result =
        DialogBoxIndirectParamW(icons_.Module(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                owner, &DialogProc, reinterpret_cast<LPARAM>(this));
    // WM_DESTROY has normally closed the gate already; a second time changes nothing.
    gate_->Close();
    // This object is about to go, so the event object must not keep its pointer.
    events_.AttachWindow(nullptr);
    return result;
  }

  HWND Handle() const { return window_; }

  std::shared_ptr<kit::Control> Item(int id) override {
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
  }
  std::shared_ptr<kit::WindowLink> Link() override { return link_; }
  // EndDialog only marks the dialog as ended. The handler that called this runs to its end first,
  // and then Run returns the result.
  void End(int result) override { EndDialog(window_, result); }
  void SetIcon(kit::Icon icon, bool big) override {
    const HICON handle = icons_.Get(icon, big);
    // The big icon is kept for WM_QUERYDRAGICON, which asks the dialog for it.
    if (big) dragIcon_ = handle;
    SendMessageW(window_, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                 reinterpret_cast<LPARAM>(handle));
  }
  kit::Menu* SystemMenu() override { return menu_ ? &*menu_ : nullptr; }
  void DefaultSysCommand(std::uint32_t command) override {
    // While OnSysCommand is handling this very command, the default is only noted and happens
    // after the handler returns. A different command, or one given at another time, is carried out
    // at once.
    if (sysCommandHandling_ && command == sysCommand_) {
      // The dialog procedure answers "not handled": the system does what it always does.
      sysCommandDefault_ = true;
    } else {
      DefWindowProcW(window_, WM_SYSCOMMAND, command, 0);
    }
  }
  bool IsMinimized() const override { return IsIconic(window_) != FALSE; }
  void Invalidate() override { InvalidateRect(window_, nullptr, TRUE); }

  // A balloon from the program's icon in the tray, which comes with the first one and goes
  // with the window.
  bool Notify(const std::string& title, const std::string& body) override {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    // The window and this number together identify the tray icon; WM_DESTROY uses the same pair to
    // remove it.
    data.hWnd = window_;
    data.uID = 1;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    // The small icon given by SetIcon, or the system's error icon when there is none.
    data.hIcon = reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, ICON_SMALL, 0));
    if (!data.hIcon) data.hIcon = LoadIconW(nullptr, IDI_ERROR);
    const auto copy = [](const std::string& text, wchar_t* into, std::size_t room) {
      // Cut to leave room for the closing zero: a field of 64 units takes at most 63 of the text.
      const std::wstring wide = Widen(text).substr(0, room - 1);
      std::copy(wide.begin(), wide.end(), into);
      into[wide.size()] = L'\0';
    };
    copy(appName_, data.szTip, std::size(data.szTip));
    copy(title, data.szInfoTitle, std::size(data.szInfoTitle));
    copy(body, data.szInfo, std::size(data.szInfo));
    data.dwInfoFlags = NIIF_ERROR;
    const bool shown = Shell_NotifyIconW(trayIcon_ ? NIM_MODIFY : NIM_ADD, &data) != FALSE;
    // Once added, the icon counts as present even if a later balloon fails, so that WM_DESTROY
    // still removes it.
    trayIcon_ = trayIcon_ || shown;
    return shown;
  }

  // One brush per colour, made at first use and kept for the life of the dialog. A brush returned
  // for a colour message is used after the handler has returned, so it cannot be deleted there.
  HBRUSH BrushOf(kit::Colour colour) {
    auto found = brushes_.find(colour);
    if (found == brushes_.end()) {
      found = brushes_.emplace(colour, CreateSolidBrush(ColourRef(colour))).first;
    }
    return found->second;
  }
  HICON IconHandle(kit::Icon icon) const { return icons_.Get(icon, true); }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      // Only WM_INITDIALOG carries the pointer given to Run; later messages find the object
      // through this slot.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      return reinterpret_cast<Win32Dialog*>(lParam)->OnInit(window);
    }
    auto* dialog = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    // Some messages, WM_SETFONT among them, come before WM_INITDIALOG, when the slot is still
    // empty. They get the default handling.
    if (!dialog) return FALSE;
    return dialog->Dispatch(message, wParam, lParam);
  }

  INT_PTR OnInit(HWND window) {
    window_ = window;
    // Opened before the controls and the event object are set up, since their calls do nothing
    // with a closed gate.
    gate_->Open(window);
    link_ = std::make_shared<Win32WindowLink>(gate_, appName_);
    if (const HMENU menu = GetSystemMenu(window, FALSE)) menu_.emplace(menu);
    // The controls stand in the window's child list in template order.
    HWND child = GetWindow(window, GW_CHILD);
    for (const kit::ControlTemplate& control : template_.controls) {
      // Stops at the shorter of the two lists, so no item is made without a window.
      if (!child) break;
      auto item = std::make_shared<Win32Control>(gate_, child, control.id, control.kind, colours_);
      if (control.kind == kit::ControlKind::TileGrid && control.tile) {
        AttachTileTemplate(child, *control.tile);
      }
      byHandle_.emplace(child, item);
      // -1 means "no id" and may occur many times, so such controls are found by handle only. If
      // another id occurs twice, Item gives the first.
      if (control.id != -1) byId_.emplace(control.id, item);
      NoteStretching(child, control);
      child = GetWindow(child, GW_HWNDNEXT);
    }
    // The size at creation becomes the least size, and the later stretching is measured from its
    // client area.
    if (template_.style & kit::kResizable) {
      RECT frame{};
      GetWindowRect(window, &frame);
      leastFrame_ = {frame.right - frame.left, frame.bottom - frame.top};
      GetClientRect(window, &leastClient_);
    }
    // Last, so that OnInitDialog finds the controls, the link and the system menu in place.
    events_.AttachWindow(this);
    // TRUE lets the system put the focus on the first control; FALSE leaves it where the handler
    // put it.
    return events_.OnInitDialog() ? TRUE : FALSE;
  }

  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case kCallMessage:
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        // The return value says only that the message was handled; the answer for the sender goes
        // through DWLP_MSGRESULT. Call takes this 1 as the sign that its work has run.
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, 1);
        return TRUE;
      case kDrainMessage:
        gate_->Drain();
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const bool fromControl = lParam != 0;
        // A control's other notifications are not passed on. With lParam zero, as for a menu item,
        // the high word is not a notification code and is not tested.
        if (fromControl && HIWORD(wParam) != BN_CLICKED) return FALSE;
        return events_.OnCommand(id) ? TRUE : FALSE;
      }
      case WM_SYSCOMMAND: {
        sysCommandHandling_ = true;
        sysCommand_ = static_cast<std::uint32_t>(wParam);
        sysCommandDefault_ = false;
        events_.OnSysCommand(static_cast<std::uint32_t>(wParam));
        sysCommandHandling_ = false;
        // TRUE ends the command here; FALSE hands it to the system, which then moves, minimises or
        // closes as usual.
        return sysCommandDefault_ ? FALSE : TRUE;
      }
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint also marks the area as painted; without it Windows would send WM_PAINT again
        // and again.
        const HDC dc = BeginPaint(window_, &paint);
        Win32PaintContext context(*this, window_, dc);
        events_.OnPaint(context);
        EndPaint(window_, &paint);
        return TRUE;
      }
      case WM_QUERYDRAGICON:
        // For this message and the colour messages below, the return value itself is the answer,
        // without DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(dragIcon_);
      case WM_CTLCOLORDLG:
        return CtlColor(kit::CtlColorKind::Dialog, reinterpret_cast<HDC>(wParam), nullptr);
      case WM_CTLCOLORSTATIC:
        return CtlColor(kit::CtlColorKind::Static, reinterpret_cast<HDC>(wParam),
                        reinterpret_cast<HWND>(lParam));
      case WM_CTLCOLORBTN:
        return CtlColor(kit::CtlColorKind::Button, reinterpret_cast<HDC>(wParam),
                        reinterpret_cast<HWND>(lParam));
      case WM_DEVICECHANGE:
        if (!options_.deliverDeviceChanges) return FALSE;
        events_.OnDeviceChange(static_cast<std::uint32_t>(wParam),
                               reinterpret_cast<const kit::DeviceBroadcastHeader*>(lParam));
        // Never stands in the way of a query to remove a device.
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
        return TRUE;
      case WM_QUERYENDSESSION: {
        // An empty reason lets the session end and withdraws a reason given before. Any other text
        // refuses, and Windows can show it to the user as what is holding up the shutdown.
        const std::string reason = events_.OnQueryEndSession();
        if (reason.empty()) {
          ShutdownBlockReasonDestroy(window_);
        } else {
          ShutdownBlockReasonCreate(window_, Widen(reason).c_str());
        }
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, reason.empty() ? TRUE : FALSE);
        return TRUE;
      }
      case WM_MOUSEWHEEL:
        return ForwardWheel(wParam, lParam);
      case WM_GETMINMAXINFO:
        // A width of zero means that the dialog is not resizable.
        if (leastFrame_.cx == 0) return FALSE;
        // The system's own figures (the maximised size among them) stay as they are.
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {leastFrame_.cx, leastFrame_.cy};
        return FALSE;
      case WM_SIZE:
        Stretch(LOWORD(lParam), HIWORD(lParam));
        return FALSE;
      case WM_DESTROY:
        if (trayIcon_) {
          NOTIFYICONDATAW data{};
          data.cbSize = sizeof data;
          data.hWnd = window_;
          data.uID = 1;
          Shell_NotifyIconW(NIM_DELETE, &data);
          trayIcon_ = false;
        }
        // Told before the gate closes, so that the handler can still read and set the controls.
        events_.OnDestroy();
        gate_->Close();
        return FALSE;
      default:
        return FALSE;
    }
  }

  // A resizable dialog: a control that reaches near its right edge takes the width it grows by,
  // a tile grid the height too.
  void NoteStretching(HWND child, const kit::ControlTemplate& control) {
    constexpr int kRightEdgeDialogUnits = 12;
    // Left and right are compared in dialog units, before scaling: in a dialog 300 wide, a control
    // ending at 288 or further right stretches and one ending at 287 does not.
    if (!(template_.style & kit::kResizable) ||
        control.x + control.cx < template_.cx - kRightEdgeDialogUnits) {
      return;
    }
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    stretching_.push_back({child, place, control.kind == kit::ControlKind::TileGrid});
  }

  void Stretch(int width, int height) {
    if (stretching_.empty()) return;
    // Growth over the least client area: 700 wide against 600 gives 100. Minimising reports a size
    // of 0 by 0, and the zero bound then keeps the controls at their first size.
    const int wider = std::max(0, width - static_cast<int>(leastClient_.right));
    const int taller = std::max(0, height - static_cast<int>(leastClient_.bottom));
    for (const Stretching& control : stretching_) {
      const RECT& at = control.place;
      // Reckoned from the noted place and not from the current one, so that rounding or repeated
      // resizing cannot add up.
      SetWindowPos(control.window, nullptr, at.left, at.top, at.right - at.left + wider,
                   at.bottom - at.top + (control.tall ? taller : 0), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(window_, nullptr, TRUE);
  }

  // The wheel turns the grid of tiles under the pointer, whichever control has the focus.
  INT_PTR ForwardWheel(WPARAM wParam, LPARAM lParam) {
    // The pointer's position is signed: on a screen to the left of the main one x is negative, and
    // an unsigned word would turn it into a large number.
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(window_, &point);
    // Looks at direct children only, so over a tile it finds the grid and not the tile's own
    // controls.
    const HWND under = ChildWindowFromPointEx(window_, point, CWP_SKIPINVISIBLE);
    if (!under || under == window_ || !IsTileGrid(under)) return FALSE;
    // lParam goes on in screen coordinates, as a wheel message has them.
    SendMessageW(under, WM_MOUSEWHEEL, wParam, lParam);
    return TRUE;
  }

  INT_PTR CtlColor(kit::CtlColorKind kind, HDC dc, HWND control) {
    if (kind == kit::CtlColorKind::Static) {
      // Colours set with SetColours come first; the event object is not asked about such a text.
      if (const HBRUSH brush = colours_.Paint(control, dc)) return reinterpret_cast<INT_PTR>(brush);
    }
    kit::Control* item = nullptr;
    // The dialog itself comes with a null handle, which is not in the map, so the handler gets no
    // item.
    if (const auto found = byHandle_.find(control); found != byHandle_.end()) {
      item = found->second.get();
    }
    kit::TextBackground background = kit::TextBackground::Opaque;
    const kit::Brush* brush = events_.OnCtlColor(kind, item, background);
    // Without a brush from the handler the system uses its own colours.
    if (!brush) return FALSE;
    if (background == kit::TextBackground::Transparent) {
      SetBkMode(dc, TRANSPARENT);
    } else {
      // The cells behind the letters get the brush's colour, or they would stand out as boxes on
      // the background.
      SetBkColor(dc, ColourRef(brush->colour));
    }
    return reinterpret_cast<INT_PTR>(BrushOf(brush->colour));
  }

  const IconCache& icons_;
  // This and the other references belong to the kit or to RunModal's caller, which wait while the
  // dialog runs.
  const std::string& appName_;
  kit::DialogBase& events_;
  const kit::DialogTemplate& template_;
  const Win32KitOptions options_;
  std::shared_ptr<WindowGate> gate_;
  HWND window_ = nullptr;
  std::shared_ptr<kit::WindowLink> link_;
  std::optional<Win32Menu> menu_;
  std::map<int, std::shared_ptr<Win32Control>> byId_;
  // The same objects as in byId_, together with those that have no id, for the colour messages,
  // which name a control by its handle.
  std::map<HWND, std::shared_ptr<Win32Control>> byHandle_;
  std::map<kit::Colour, HBRUSH> brushes_;
  ControlColours colours_;  // static texts in colours of their own
  HICON dragIcon_ = nullptr;
  bool sysCommandHandling_ = false;
  bool sysCommandDefault_ = false;
  std::uint32_t sysCommand_ = 0;
  struct Stretching {
    HWND window;
    RECT place;  // at the least size, in client coordinates
    bool tall;
  };
  std::vector<Stretching> stretching_;
  bool trayIcon_ = false;  // the tray icon of Notify is there
  SIZE leastFrame_{};      // the window's least size, frame included (0: not resizable)
  RECT leastClient_{};     // its client area then
};

void Win32PaintContext::FillRect(const kit::Rect& rect, kit::Colour colour) {
  const RECT area{rect.left, rect.top, rect.right, rect.bottom};
  ::FillRect(dc_, &area, dialog_.BrushOf(colour));
}

void Win32PaintContext::DrawIcon(int x, int y, kit::Icon icon) {
  // The shared icon is always the big one, and an icon that cannot be loaded draws nothing.
  if (const HICON handle = dialog_.IconHandle(icon)) ::DrawIcon(dc_, x, y, handle);
}

// The skinning library's entry: two 32-bit arguments, the result not looked at.
using SkinEntry = BOOL(WINAPI*)(DWORD, DWORD);

class Win32WindowKit final : public kit::WindowKit {
 public:
  Win32WindowKit(const kit::Resources& resources, std::string appName, Win32KitOptions options)
      : resources_(resources),
        appName_(std::move(appName)),
        options_(options),
        icons_(GetModuleHandleW(nullptr)) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    // The progress bar's class has to be registered before a dialog is made: a template naming an
    // unknown class makes the creation fail.
    InitCommonControlsEx(&controls);
    RegisterTileGridClass(icons_.Module());
  }

  int RunModal(kit::DialogBase& dialog) override {
    const kit::DialogTemplate* dialogTemplate = kit::FindDialog(resources_, dialog.TemplateId());
    // The same value that Windows gives when it cannot create a dialog.
    if (!dialogTemplate) return -1;
    // With an owner, Windows disables that window while the dialog is open; without a parent the
    // dialog stands alone.
    const HWND owner = dialog.Parent() ? WindowHandleOf(dialog.Parent()->Window()) : nullptr;
    Win32Dialog window(icons_, appName_, dialog, *dialogTemplate, options_);
    return static_cast<int>(window.Run(owner));
  }

  std::string LoadString(int id) override { return kit::LoadString(resources_, id); }
  // A number without an icon resource becomes the empty icon, so callers can test for it.
  kit::Icon LoadIcon(int id) override { return icons_.Has(id) ? kit::Icon{id} : kit::Icon{}; }
  int SystemIconSize() override { return GetSystemMetrics(SM_CXICON); }
  const std::string& AppName() const override { return appName_; }

  void ApplySkin() override {
    // Only where the library is installed: beside the program or in the system's folder. Never
    // from the current folder or PATH, where anyone could leave a library of that name for this
    // program, which runs as administrator, to run. It stays loaded for the rest of the
    // process: what it did to the windows may need its code.
    const HMODULE library =
        LoadLibraryExW(L"ClassXP.dll", nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) return;
    // The step through a plain function pointer type keeps compilers from warning about a cast
    // between unlike function types.
    const auto entry = reinterpret_cast<SkinEntry>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "ClassXP")));
    if (entry) entry(0, 1);
  }

 private:
  const kit::Resources resources_;
  const std::string appName_;
  const Win32KitOptions options_;
  const IconCache icons_;
};

}  // namespace

std::unique_ptr<kit::WindowKit> OpenWin32WindowKit(const kit::Resources& resources,
                                                   std::string appName, Win32KitOptions options) {
  return std::make_unique<Win32WindowKit>(resources, std::move(appName), options);
}

// Null for a null pointer as well as for a dialog of another kind: dynamic_cast gives null in both
// cases.
HWND WindowHandleOf(const kit::Dialog* dialog) {
  const auto* window = dynamic_cast<const Win32Dialog*>(dialog);
  return window ? window->Handle() : nullptr;
}

}  // namespace kma::platform::win32
