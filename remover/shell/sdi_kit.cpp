/*
 * Provides a small single-document framework on plain Win32: application, document template,
 * frame, view, control bars and dialogs. wWinMain reaches the application object through
 * currentApp, and ProcessShellCommand has the first template make the document and then the frame,
 * whose OnCreate makes the view. Frame and view windows store a pointer to their C++ object at
 * WM_NCCREATE and drop it at WM_NCDESTROY, which is how the static window procedures find the
 * object. Commands the frame does not handle itself go to the current application's OnCmdMsg.
 */
#include "remover/shell/sdi_kit.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include "remover/shell/resource.h"

namespace kma::remover {
namespace {

// Child window ids of a frame's view, toolbar and status bar.
constexpr UINT VIEW_WINDOW_ID = 0xE900;
constexpr UINT TOOLBAR_WINDOW_ID = 0xE800;
constexpr UINT STATUS_BAR_WINDOW_ID = 0xE801;

// The toolbar resource: version 1, button size, button count, then one command id per button
// (0 for a separator).
constexpr WORD TOOLBAR_RESOURCE_TYPE = 241;
// Laid directly over the resource's memory. The items array stands for count entries, so its
// length comes from count and not from sizeof.
struct ToolbarResource {
  WORD version;
  WORD width;
  WORD height;
  WORD count;
  WORD items[1];
};

// Room left for the toolbar's gripper.
constexpr int GRIPPER_INDENT = 6;
// Space around the text of a status bar indicator.
constexpr int INDICATOR_MARGIN = 12;

constexpr wchar_t FRAME_CLASS[] = L"KmaRemoverFrame";
constexpr wchar_t VIEW_CLASS[] = L"KmaRemoverView";

// Set by the CWinApp constructor and cleared by its destructor; it does not own the object.
CWinApp* currentApp = nullptr;

// A class that is already registered counts as success, so further windows can be made from it;
// the icon and background passed on such a call have no effect.
bool RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HICON icon, int background) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(ResourceInstance(), name, &existing)) {
    return true;
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ResourceInstance();
  windowClass.hIcon = icon;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  // Windows accepts a system colour in place of a brush as its index plus one: COLOR_WINDOW, 5, is
  // stored as 6.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0;
}

// The part of a resource string before its first '\n', or after it.
std::wstring StringPart(const std::wstring& text, bool afterNewline) {
  // Command strings hold the status bar prompt, a newline and the tooltip: "Open a file\nOpen"
  // gives "Open a file" or "Open". Without a newline the whole text is the prompt and the tooltip
  // is empty.
  const std::size_t split = text.find(L'\n');
  if (split == std::wstring::npos) {
    return afterNewline ? std::wstring() : text;
  }
  return afterNewline ? text.substr(split + 1) : text.substr(0, split);
}

}  // namespace

HINSTANCE ResourceInstance() {
  return GetModuleHandleW(nullptr);
}

std::wstring LoadResourceString(UINT id) {
  const wchar_t* text = nullptr;
  // With no buffer the call points at the string inside the resource and gives its length.
  const int length = LoadStringW(ResourceInstance(), id, reinterpret_cast<LPWSTR>(&text), 0);
  // The string inside the resource need not end in a null, so it is copied by its length. A
  // missing string comes back empty.
  return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

// ---------------------------------------------------------------------------------------------
// Document and view

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  pathName_.clear();
  return TRUE;
}

// Checks only that the file opens for reading; no data is read from it. The old contents and path
// are given up after that check, so a failed open leaves the document as it was.
BOOL CDocument::OnOpenDocument(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  CloseHandle(file);
  DeleteContents();
  pathName_ = path;
  return TRUE;
}

CView::~CView() {
  // As for the frame: a window left behind no longer reaches this object.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  }
}

// Passes this object as the creation parameter, so WindowProc can set hwnd_ before CreateWindowExW
// returns. The window starts with no size and gets its place from the frame's RecalcLayout. The
// document is only pointed to and must outlive the view's use of it.
BOOL CView::Create(CFrameWnd& frame, CDocument& document) {
  if (!RegisterWindowClass(VIEW_CLASS, WindowProc, nullptr, COLOR_WINDOW)) {
    return FALSE;
  }
  document_ = &document;
  return CreateWindowExW(WS_EX_CLIENTEDGE, VIEW_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                         frame.GetSafeHwnd(),
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(VIEW_WINDOW_ID)),
                         ResourceInstance(), this) != nullptr;
}

LRESULT CALLBACK CView::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* view = static_cast<CView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    view->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  }
  auto* view = reinterpret_cast<CView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (view != nullptr && message == WM_PAINT) {
    PAINTSTRUCT paint;
    // BeginPaint marks the area as painted; without it Windows would keep sending WM_PAINT, even
    // though OnDraw may draw nothing.
    const HDC dc = BeginPaint(hwnd, &paint);
    view->OnDraw(dc);
    EndPaint(hwnd, &paint);
    return 0;
  }
  if (view != nullptr && message == WM_NCDESTROY) {
    // This is the window's last message. Clearing the handle tells the destructor that no window
    // is left to detach.
    view->hwnd_ = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Control bars

int CControlBar::Layout() {
  // The common controls used as bars fit themselves to their parent on WM_SIZE, so the zero sizes
  // do not matter; the height is measured afterwards.
  SendMessageW(hwnd_, WM_SIZE, 0, 0);
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  return rect.bottom - rect.top;
}

// The style argument mixes two sets of flags: the low 16 bits are the BAR_ flags kept in
// barStyle_, the high 16 bits are window styles. The low half is masked out of the window style,
// where the control would read those bits as styles of its own.
BOOL CToolBar::CreateEx(CFrameWnd& frame, DWORD controlStyle, DWORD style) {
  barStyle_ = style & 0xFFFF;
  DWORD windowStyle = (style & 0xFFFF0000) | controlStyle | CCS_TOP | CCS_NODIVIDER;
  if (barStyle_ & BAR_TOOLTIPS) {
    windowStyle |= TBSTYLE_TOOLTIPS;
  }
  hwnd_ =
      CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, windowStyle, 0, 0, 0, 0, frame.GetSafeHwnd(),
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(TOOLBAR_WINDOW_ID)),
                      ResourceInstance(), nullptr);
  if (hwnd_ == nullptr) {
    return FALSE;
  }
  // The control has to know the size of TBBUTTON before it is given bitmaps or buttons.
  SendMessageW(hwnd_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  if (barStyle_ & BAR_GRIPPER) {
    SendMessageW(hwnd_, TB_SETINDENT, GRIPPER_INDENT, 0);
  }
  return TRUE;
}

// Fills the toolbar from two resources with the same id, the button layout and the bitmap.
// CreateEx must have succeeded first, since the messages go to its window. If either resource is
// absent, the control is left untouched.
BOOL CToolBar::LoadToolBar(UINT id) {
  const HINSTANCE instance = ResourceInstance();
  const HRSRC found =
      FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(TOOLBAR_RESOURCE_TYPE));
  if (found == nullptr || FindResourceW(instance, MAKEINTRESOURCEW(id), RT_BITMAP) == nullptr) {
    return FALSE;
  }
  const auto* layout =
      static_cast<const ToolbarResource*>(LockResource(LoadResource(instance, found)));
  // The header takes 8 bytes and each item 2, so a count of 10 needs at least 28 bytes. A shorter
  // resource is refused before the loop reads its items.
  if (layout == nullptr || layout->version != 1 ||
      SizeofResource(instance, found) < 4 * sizeof(WORD) + layout->count * sizeof(WORD)) {
    return FALSE;
  }
  std::vector<TBBUTTON> buttons;
  int images = 0;
  for (WORD i = 0; i < layout->count; ++i) {
    TBBUTTON button{};
    if (layout->items[i] == ID_SEPARATOR) {
      button.fsStyle = BTNS_SEP;
    } else {
      // Separators have no picture in the bitmap, so only real buttons advance the index: in New,
      // separator, Open, the Open button takes image 1.
      button.iBitmap = images++;
      button.idCommand = layout->items[i];
      button.fsState = TBSTATE_ENABLED;
      button.fsStyle = BTNS_BUTTON;
    }
    buttons.push_back(button);
  }
  // The image size must be set before the bitmap is added, because the control cuts the bitmap
  // into button pictures by it.
  SendMessageW(hwnd_, TB_SETBITMAPSIZE, 0, MAKELONG(layout->width, layout->height));
  TBADDBITMAP bitmap{instance, id};
  if (SendMessageW(hwnd_, TB_ADDBITMAP, images, reinterpret_cast<LPARAM>(&bitmap)) == -1) {
    return FALSE;
  }
  SendMessageW(hwnd_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  SendMessageW(hwnd_, TB_AUTOSIZE, 0, 0);
  return TRUE;
}

int CToolBar::Layout() {
  SendMessageW(hwnd_, TB_AUTOSIZE, 0, 0);
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  return rect.bottom - rect.top;
}

BOOL CStatusBar::Create(CFrameWnd& frame) {
  barStyle_ = BAR_ALIGN_BOTTOM;
  hwnd_ = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                          0, 0, 0, frame.GetSafeHwnd(),
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(STATUS_BAR_WINDOW_ID)),
                          ResourceInstance(), nullptr);
  if (hwnd_ == nullptr) {
    return FALSE;
  }
  // From here on RecalcLayout keeps room for the bar and ShowPrompt writes to it. The frame only
  // points to the bar and does not own it.
  frame.statusBar_ = this;
  return TRUE;
}

// Needs the window made by Create. A separator id becomes a stretching pane that shows the idle
// message; any other id becomes a pane as wide as its text plus a margin. One id without a string
// makes the whole call fail.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  std::vector<std::wstring> texts;
  paneWidths_.clear();
  const HDC dc = GetDC(hwnd_);
  // Text is measured in the control's own font; a newly obtained device context has the system
  // font selected, which would give other widths.
  const HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)));
  bool complete = true;
  for (int i = 0; i < count; ++i) {
    if (ids[i] == ID_SEPARATOR) {
      texts.push_back(LoadResourceString(IDS_IDLE_MESSAGE));
      // A negative width marks the pane that Layout stretches over the space left by the others.
      paneWidths_.push_back(-1);
      continue;
    }
    std::wstring text = LoadResourceString(ids[i]);
    if (text.empty()) {
      complete = false;
      break;
    }
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    paneWidths_.push_back(extent.cx + INDICATOR_MARGIN);
    texts.push_back(std::move(text));
  }
  SelectObject(dc, oldFont);
  ReleaseDC(hwnd_, dc);
  // The result is checked only after the font is put back and the device context released, so both
  // happen on failure too.
  if (!complete) {
    return FALSE;
  }
  // Layout creates the panes with SB_SETPARTS, so it has to run before texts are put into them.
  Layout();
  for (std::size_t pane = 0; pane < texts.size(); ++pane) {
    SendMessageW(hwnd_, SB_SETTEXTW, pane, reinterpret_cast<LPARAM>(texts[pane].c_str()));
  }
  return TRUE;
}

int CStatusBar::Layout() {
  SendMessageW(hwnd_, WM_SIZE, 0, 0);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Panes are given by their right edges: fixed panes sit at the right, the message pane takes
  // what is left.
  std::vector<int> edges(paneWidths_.size());
  int right = client.right;
  // Walks from the right edge inwards. With a client width of 500 and widths -1, 40, 40, 40 the
  // edges become 380, 420, 460 and 500, leaving 380 for the message pane.
  for (std::size_t i = paneWidths_.size(); i-- > 0;) {
    edges[i] = right;
    if (paneWidths_[i] > 0) {
      right -= paneWidths_[i];
    }
  }
  if (!edges.empty()) {
    SendMessageW(hwnd_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  }
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  return rect.bottom - rect.top;
}

// ---------------------------------------------------------------------------------------------
// Frame

CFrameWnd::~CFrameWnd() {
  // The window may outlive the object when the process ends from inside a handler; later
  // messages then go to the default procedure.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  }
}

// Makes the frame window from the resources that share one id: icon, menu and string. The title is
// the string's first part, or the application's name when that is empty.
BOOL CFrameWnd::LoadFrame(UINT resourceId, CCreateContext* context) {
  const HINSTANCE instance = ResourceInstance();
  const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(resourceId));
  if (!RegisterWindowClass(FRAME_CLASS, WindowProc, icon, COLOR_WINDOW)) {
    return FALSE;
  }
  std::wstring title = StringPart(LoadResourceString(resourceId), false);
  if (title.empty()) {
    title = CWinApp::Current()->AppName();
  }
  const HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(resourceId));
  // WM_CREATE, and with it OnCreate, runs inside CreateWindowExW, so the context must be in place
  // before the call. It is cleared afterwards because the pointer is meant for creation only.
  context_ = context;
  const HWND created = CreateWindowExW(
      0, FRAME_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance, this);
  context_ = nullptr;
  if (created == nullptr) {
    // A window destroyed during creation takes its attached menu with it, while one that was never
    // made does not. IsMenu tells whether there is still a menu to destroy.
    if (menu != nullptr && IsMenu(menu)) {
      DestroyMenu(menu);
    }
    return FALSE;
  }
  return TRUE;
}

// Bars stack downwards from the top in the order they are docked. They are held by pointer and
// must live as long as the frame may lay them out.
void CFrameWnd::DockControlBar(CControlBar& bar) {
  dockedBars_.push_back(&bar);
  RecalcLayout();
}

// Gives the docked bars the top, the status bar the bottom and the view the rest. With a client
// height of 400, a toolbar of 30 and a status bar of 20, the view starts at 30 and is 350 high.
// WM_SIZE can arrive before the bars or the view exist, hence the null tests.
void CFrameWnd::RecalcLayout() {
  if (hwnd_ == nullptr) {
    return;
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  int top = client.top;
  for (CControlBar* bar : dockedBars_) {
    top += bar->Layout();
  }
  int bottom = client.bottom;
  if (statusBar_ != nullptr) {
    bottom -= statusBar_->Layout();
  }
  // The height is held at zero when the window is lower than its bars together.
  if (view_ != nullptr && view_->GetSafeHwnd() != nullptr) {
    MoveWindow(view_->GetSafeHwnd(), client.left, top, client.right - client.left,
               std::max(0, bottom - top), TRUE);
  }
}

void CFrameWnd::InitialUpdateFrame() {
  if (view_ != nullptr) {
    view_->OnInitialUpdate();
  }
  RecalcLayout();
}

void CFrameWnd::ShowWindow(int command) {
  ::ShowWindow(hwnd_, command);
}

void CFrameWnd::UpdateWindow() {
  ::UpdateWindow(hwnd_);
}

// Returning -1 from WM_CREATE makes Windows destroy the window and CreateWindowExW return null, so
// LoadFrame fails as well. Without a complete context the frame is created with no view. Overrides
// call this first, so that the view exists before they add bars.
int CFrameWnd::OnCreate(LPCREATESTRUCTW) {
  if (context_ != nullptr && context_->newView && context_->document != nullptr) {
    view_ = context_->newView();
    if (view_ == nullptr || !view_->Create(*this, *context_->document)) {
      return -1;
    }
  }
  return 0;
}

BOOL CFrameWnd::OnCommand(UINT id) {
  if (id == ID_APP_EXIT) {
    // Posted rather than sent, so the current command is finished before the window starts to
    // close.
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return TRUE;
  }
  return CWinApp::Current()->OnCmdMsg(id);
}

// Answers for docked bars only; a notification from any other window gives false and goes on to
// default handling.
bool CFrameWnd::HasFlyByBar(HWND bar) const {
  for (const CControlBar* docked : dockedBars_) {
    if (docked->GetSafeHwnd() == bar) {
      return (docked->GetBarStyle() & BAR_FLYBY) != 0;
    }
  }
  return false;
}

// Writes to the first pane of the status bar, and does nothing while the frame has no status bar.
// Id 0 stands for no command and brings back the idle message.
void CFrameWnd::ShowPrompt(UINT id) {
  if (statusBar_ == nullptr) {
    return;
  }
  const std::wstring prompt =
      StringPart(LoadResourceString(id == 0 ? IDS_IDLE_MESSAGE : id), false);
  SendMessageW(statusBar_->GetSafeHwnd(), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(prompt.c_str()));
}

LRESULT CALLBACK CFrameWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* frame = static_cast<CFrameWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    frame->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  }
  auto* frame = reinterpret_cast<CFrameWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE has stored the pointer, and
  // others may come after a destructor has cleared it.
  if (frame == nullptr) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return frame->HandleMessage(message, wParam, lParam);
}

LRESULT CFrameWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam));
    case WM_SIZE:
      RecalcLayout();
      return 0;
    case WM_COMMAND:
      if (OnCommand(LOWORD(wParam))) {
        return 0;
      }
      break;
    case WM_MENUSELECT: {
      // Windows reports a closed menu with all flag bits set and a null menu handle. Pop-up
      // entries and separators carry no command id, so they too show the idle message.
      const bool closed = HIWORD(wParam) == 0xFFFF && lParam == 0;
      const bool command = (HIWORD(wParam) & (MF_POPUP | MF_SEPARATOR)) == 0;
      ShowPrompt(closed || !command ? 0 : LOWORD(wParam));
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // The tooltip reads the text after this handler has returned, so it is kept in a member; a
        // local string would already be gone.
        toolTipText_ = StringPart(LoadResourceString(static_cast<UINT>(header->idFrom)), true);
        info->lpszText = toolTipText_.data();
        return 0;
      }
      if (header->code == TBN_HOTITEMCHANGE && HasFlyByBar(header->hwndFrom)) {
        // Fly-by prompts: the hot toolbar button's prompt, the idle message when none is hot.
        const auto* hot = reinterpret_cast<NMTBHOTITEM*>(lParam);
        ShowPrompt((hot->dwFlags & HICF_LEAVING) ? 0 : static_cast<UINT>(hot->idNew));
        return 0;
      }
      break;
    }
    case WM_DESTROY:
      // Only the main window ends the message loop. ProcessShellCommand sets the main window after
      // the frame has been created, so a frame destroyed during its creation posts no quit
      // message.
      if (CWinApp::Current()->MainWindow() == this) {
        PostQuitMessage(0);
      }
      break;
    case WM_NCDESTROY: {
      // The handle is copied because hwnd_ is cleared before the default procedure receives this
      // last message.
      const HWND hwnd = hwnd_;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Dialog

INT_PTR CDialog::DoModal() {
  HWND owner = parent_;
  if (owner == nullptr && CWinApp::Current()->MainWindow() != nullptr) {
    owner = CWinApp::Current()->MainWindow()->GetSafeHwnd();
  }
  return DialogBoxParamW(ResourceInstance(), MAKEINTRESOURCEW(templateId_), owner, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    dialog->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    return dialog->OnInitDialog();
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when the slot is still null; they are
  // left to the dialog manager by returning FALSE.
  auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (dialog != nullptr && message == WM_COMMAND) {
    if (LOWORD(wParam) == IDOK) {
      dialog->OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      dialog->OnCancel();
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Document template

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument,
                                       FrameFactory newFrame, ViewFactory newView)
    : resourceId_(resourceId),
      newDocument_(std::move(newDocument)),
      newFrame_(std::move(newFrame)),
      newView_(std::move(newView)) {}

// Makes the document and the frame on first use and keeps both, so later calls only reset the
// document or point it at another file. A null path asks for a new document. Null is returned on
// failure, and the template remains the owner of what it returns.
CDocument* CSingleDocTemplate::OpenDocumentFile(const std::wstring* path) {
  if (document_ == nullptr) {
    document_ = newDocument_();
    if (document_ == nullptr) {
      return nullptr;
    }
  }
  if (frame_ == nullptr) {
    // The document has to be in the context before LoadFrame, because OnCreate makes no view
    // without it.
    context_.document = document_.get();
    context_.newView = newView_;
    frame_ = newFrame_();
    // A CMainFrame ends the process inside this call once its bars are made, so the code below
    // runs only for a frame whose creation handler returns.
    if (frame_ == nullptr || !frame_->LoadFrame(resourceId_, &context_)) {
      // Dropping the failed frame lets a later call try again with the document already made.
      frame_.reset();
      return nullptr;
    }
  }
  const BOOL started =
      path == nullptr ? document_->OnNewDocument() : document_->OnOpenDocument(*path);
  if (!started) {
    return nullptr;
  }
  frame_->InitialUpdateFrame();
  return document_.get();
}

// ---------------------------------------------------------------------------------------------
// Application

CWinApp::CWinApp(const wchar_t* name) : appName_(name != nullptr ? name : L"") {
  currentApp = this;
}

CWinApp::~CWinApp() {
  // If another application object has been constructed since, the pointer is its own and stays.
  if (currentApp == this) {
    currentApp = nullptr;
  }
}

CWinApp* CWinApp::Current() {
  return currentApp;
}

// Loads the title unless the constructor was given a name. It must run before
// LoadStdProfileSettings, which builds its registry path from appName_.
void CWinApp::Start(int showCommand) {
  showCommand_ = showCommand;
  if (appName_.empty()) {
    appName_ = LoadResourceString(IDS_APP_TITLE);
  }
}

int CWinApp::Run() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 on an error, so the comparison with zero ends the loop
  // in both cases.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// End of the command chain: FALSE tells the frame that nobody handled the command, and the message
// goes to the default procedure.
BOOL CWinApp::OnCmdMsg(UINT) {
  return FALSE;
}

void CWinApp::OnFileNew() {
  if (!templates_.empty()) {
    templates_.front()->OpenDocumentFile(nullptr);
  }
}

void CWinApp::OnFileOpen() {
  if (templates_.empty()) {
    return;
  }
  // The zeros make the dialog open with no file name filled in. The dialog writes the chosen path
  // into the same buffer, which is then cut at its first null.
  std::wstring path(MAX_PATH, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = mainWindow_ != nullptr ? mainWindow_->GetSafeHwnd() : nullptr;
  // A list of label and pattern pairs must end in two nulls; the second one is the literal's own
  // terminator.
  dialog.lpstrFilter = L"所有文件 (*.*)\0*.*\0";
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameW(&dialog)) {
    path.resize(wcslen(path.c_str()));
    templates_.front()->OpenDocumentFile(&path);
  }
}

void CWinApp::OnFilePrintSetup() {
  PRINTDLGW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = mainWindow_ != nullptr ? mainWindow_->GetSafeHwnd() : nullptr;
  dialog.Flags = PD_PRINTSETUP;
  PrintDlgW(&dialog);
  // The dialog allocates these two blocks and leaves them to the caller to free. The chosen setup
  // is not kept after this call.
  if (dialog.hDevMode != nullptr) {
    GlobalFree(dialog.hDevMode);
  }
  if (dialog.hDevNames != nullptr) {
    GlobalFree(dialog.hDevNames);
  }
}

// Must run before the frame creates its bars, because ICC_BAR_CLASSES registers the toolbar and
// status bar window classes.
void CWinApp::Enable3dControls() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
}

void CWinApp::SetRegistryKey(const wchar_t* company) {
  registryCompany_ = company;
}

// Reads File1, File2 and so on from the current user's registry and writes nothing. SetRegistryKey
// must come first, as an empty company name leaves the list empty. Missing numbers and values that
// are not strings are skipped without ending the loop.
void CWinApp::LoadStdProfileSettings(UINT recentCount) {
  recentFiles_.clear();
  if (registryCompany_.empty()) {
    return;
  }
  const std::wstring path =
      L"Software\\" + registryCompany_ + L"\\" + appName_ + L"\\Recent File List";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  for (UINT i = 1; i <= recentCount; ++i) {
    const std::wstring name = L"File" + std::to_wstring(i);
    DWORD bytes = 0;
    if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      continue;
    }
    // The first call gave the size in bytes. A four-character value with its null takes 10 bytes,
    // so the buffer gets 6 units, one of them spare.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &bytes) ==
        ERROR_SUCCESS) {
      // Cuts off the terminator and the spare unit, which would otherwise count as part of the
      // path.
      value.resize(wcslen(value.c_str()));
      recentFiles_.push_back(std::move(value));
    }
  }
  RegCloseKey(key);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) {
  templates_.push_back(std::move(docTemplate));
}

// Takes the first argument that is not an option as the file to open and ignores later ones. When
// there is none, or the command line cannot be split, info keeps the values it came with.
void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    return;
  }
  // Argument 0 is the program itself.
  for (int i = 1; i < count; ++i) {
    const std::wstring argument = arguments[i];
    // Options ("/x", "-x") ask for nothing this application offers.
    if (argument.empty() || argument[0] == L'/' || argument[0] == L'-') {
      continue;
    }
    if (info.fileName.empty()) {
      info.fileName = argument;
      info.shellCommand = CCommandLineInfo::FileOpen;
    }
  }
  // The strings lie in the same block as the array, so one call frees them all; the file name has
  // been copied by then.
  LocalFree(arguments);
}

// Opens the named file or a new document in the first template, so AddDocTemplate must have been
// called before. The main window is recorded after the frame is made, and FALSE means that either
// the document or the frame is lacking.
BOOL CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
  if (templates_.empty()) {
    return FALSE;
  }
  CSingleDocTemplate& docTemplate = *templates_.front();
  const CDocument* document = info.shellCommand == CCommandLineInfo::FileOpen
                                  ? docTemplate.OpenDocumentFile(&info.fileName)
                                  : docTemplate.OpenDocumentFile(nullptr);
  mainWindow_ = docTemplate.GetFrame();
  return document != nullptr && mainWindow_ != nullptr;
}

}  // namespace kma::remover

// The program's entry point: the application object is already constructed (static
// initialisation), so start it, run InitInstance and, when that succeeds, the message loop.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  // The exit code when the application could not start: its main window was never made.
  constexpr int NOT_STARTED = 1;
  kma::remover::CWinApp* app = kma::remover::CWinApp::Current();
  if (app == nullptr) {
    return NOT_STARTED;
  }
  app->Start(showCommand);
  if (!app->InitInstance()) {
    return NOT_STARTED;
  }
  return app->Run();
}
