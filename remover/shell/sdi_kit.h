#pragma once
// A small single-document class library on Win32, with the usual names: an application object,
// a frame window with a toolbar and a status bar, a document, a view, modal dialogs and a
// document template that makes them. It holds only what the Remover's shell needs.
//
// Ownership: the application owns its templates; a template owns its document and its frame;
// the frame owns its view. Windows are never destroyed by destructors, so the process may end
// from inside a window's message handler.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kma::remover {

// Where a control bar sits and how it behaves (the toolbar keeps these; docking is always top).
enum : DWORD {
  BAR_ALIGN_TOP = 0x1000,
  BAR_ALIGN_LEFT = 0x2000,
  BAR_ALIGN_RIGHT = 0x4000,
  BAR_ALIGN_BOTTOM = 0x8000,
  BAR_ALIGN_ANY = 0xF000,
  BAR_GRIPPER = 0x0400,
  BAR_TOOLTIPS = 0x0010,
  BAR_FLYBY = 0x0020,
  BAR_SIZE_DYNAMIC = 0x0040,
};

// The application module's resources (strings, menus, dialogs).
HINSTANCE ResourceInstance();
std::wstring LoadResourceString(UINT id);

class CDocument {
 public:
  virtual ~CDocument() = default;
  // A fresh, empty document. FALSE when it cannot be made.
  virtual BOOL OnNewDocument();
  // The document of the file at path. FALSE when the file cannot be read.
  virtual BOOL OnOpenDocument(const std::wstring& path);
  virtual void DeleteContents() {}
  const std::wstring& GetPathName() const { return pathName_; }

 private:
  std::wstring pathName_;
};

class CFrameWnd;

class CView {
 public:
  virtual ~CView();
  // Creates the view as the frame's client window, showing document.
  BOOL Create(CFrameWnd& frame, CDocument& document);
  HWND GetSafeHwnd() const { return hwnd_; }
  CDocument* GetDocument() const { return document_; }
  virtual void OnInitialUpdate() {}

 protected:
  virtual void OnDraw(HDC dc) = 0;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  CDocument* document_ = nullptr;
};

// A bar along an edge of a frame: toolbar or status bar.
class CControlBar {
 public:
  virtual ~CControlBar() = default;
  HWND GetSafeHwnd() const { return hwnd_; }
  void EnableDocking(DWORD alignments) { dockingAlignments_ = alignments; }
  DWORD GetBarStyle() const { return barStyle_; }
  // Fits the bar to the frame's new width; returns the height it takes.
  virtual int Layout();

 protected:
  HWND hwnd_ = nullptr;
  DWORD barStyle_ = 0;
  DWORD dockingAlignments_ = 0;
};

class CToolBar final : public CControlBar {
 public:
  // Creates the bar: controlStyle takes the toolbar control's styles (TBSTYLE_FLAT), style the
  // window styles and the BAR_ values.
  BOOL CreateEx(CFrameWnd& frame, DWORD controlStyle, DWORD style);
  // Loads the buttons and the bitmap of the toolbar resource id. FALSE when either is missing.
  BOOL LoadToolBar(UINT id);
  int Layout() override;
};

class CStatusBar final : public CControlBar {
 public:
  BOOL Create(CFrameWnd& frame);
  // One pane per id: ID_SEPARATOR is the stretching message pane, any other id a pane showing
  // the string of that id. FALSE when a string is missing.
  BOOL SetIndicators(const UINT* ids, int count);
  int Layout() override;

 private:
  std::vector<int> paneWidths_;  // -1 for the stretching pane
};

// What a frame is created with: its document, and how to make its view.
struct CCreateContext {
  CDocument* document = nullptr;
  std::function<std::unique_ptr<CView>()> newView;
};

class CFrameWnd {
 public:
  virtual ~CFrameWnd();
  // Creates the frame with the menu, icon and title of resourceId; runs OnCreate before it
  // returns. FALSE when creation fails (OnCreate returned -1).
  BOOL LoadFrame(UINT resourceId, CCreateContext* context);
  HWND GetSafeHwnd() const { return hwnd_; }
  CView* GetActiveView() const { return view_.get(); }
  void EnableDocking(DWORD alignments) { dockingAlignments_ = alignments; }
  // Places the bar along the frame's top edge and keeps it there.
  void DockControlBar(CControlBar& bar);
  // Gives the bars their edges and the view the rest of the client area.
  void RecalcLayout();
  void InitialUpdateFrame();
  void ShowWindow(int command);
  void UpdateWindow();

 protected:
  // The base creates the view of the creation context. 0 to go on, -1 to fail the creation.
  virtual int OnCreate(LPCREATESTRUCTW createStruct);
  // A menu or toolbar command; the application's commands when the frame has none of its own.
  virtual BOOL OnCommand(UINT id);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  CCreateContext* context_ = nullptr;
  std::unique_ptr<CView> view_;
  // Shows the prompt of a command (the part of its string before '\n') in the message pane, or
  // the idle message for id 0.
  void ShowPrompt(UINT id);
  // Whether bar is a docked bar that shows fly-by prompts.
  bool HasFlyByBar(HWND bar) const;

  std::vector<CControlBar*> dockedBars_;
  CStatusBar* statusBar_ = nullptr;
  DWORD dockingAlignments_ = 0;
  std::wstring toolTipText_;
  friend class CStatusBar;
};

class CDialog {
 public:
  explicit CDialog(UINT templateId, HWND parent = nullptr)
      : templateId_(templateId), parent_(parent) {}
  virtual ~CDialog() = default;
  // Runs the dialog until it ends; the code it ended with (IDOK, IDCANCEL), -1 when it could not
  // be shown.
  INT_PTR DoModal();

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(hwnd_, IDOK); }
  virtual void OnCancel() { EndDialog(hwnd_, IDCANCEL); }
  HWND hwnd_ = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  UINT templateId_;
  HWND parent_;
};

// Makes the one document of a single-document application, its frame and its view.
class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<std::unique_ptr<CFrameWnd>()>;
  using ViewFactory = std::function<std::unique_ptr<CView>()>;

  CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument, FrameFactory newFrame,
                     ViewFactory newView);

  // Makes the document and, the first time, the frame with its view (which runs the frame's
  // creation handler); then starts a new document (no path) or reads the file at path. Null when
  // the frame cannot be created or the document not started.
  CDocument* OpenDocumentFile(const std::wstring* path);
  CFrameWnd* GetFrame() const { return frame_.get(); }

 private:
  UINT resourceId_;
  DocumentFactory newDocument_;
  FrameFactory newFrame_;
  ViewFactory newView_;
  std::unique_ptr<CDocument> document_;
  std::unique_ptr<CFrameWnd> frame_;
  CCreateContext context_;
};

// The command line's request: a new document or a file to open.
struct CCommandLineInfo {
  enum ShellCommand { FileNew, FileOpen };
  ShellCommand shellCommand = FileNew;
  std::wstring fileName;
};

class CWinApp {
 public:
  // The one application object of the program; the title comes from IDS_APP_TITLE when name is
  // null.
  explicit CWinApp(const wchar_t* name = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  static CWinApp* Current();

  // Called once at start; FALSE ends the program.
  virtual BOOL InitInstance() { return TRUE; }
  // The message loop; the exit code of the program.
  virtual int Run();
  // A command no window handled; FALSE when the application has none by that id either.
  virtual BOOL OnCmdMsg(UINT id);

  // The standard commands.
  void OnFileNew();
  void OnFileOpen();
  void OnFilePrintSetup();

  const std::wstring& AppName() const { return appName_; }
  CFrameWnd* MainWindow() const { return mainWindow_; }
  int ShowCommand() const { return showCommand_; }
  const std::vector<std::wstring>& RecentFiles() const { return recentFiles_; }

  // Called by the program's entry point before InitInstance.
  void Start(int showCommand);

 protected:
  // The common controls, which draw the bars in their three-dimensional look.
  void Enable3dControls();
  // Settings are kept under HKEY_CURRENT_USER\Software\<company>\<application title>.
  void SetRegistryKey(const wchar_t* company);
  // Reads the recent-file list (up to recentCount entries) from the settings. Reading only: a
  // missing key is not created.
  void LoadStdProfileSettings(UINT recentCount);
  void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
  void ParseCommandLine(CCommandLineInfo& info);
  // Carries out the command line's request. FALSE when no main window could be made.
  BOOL ProcessShellCommand(const CCommandLineInfo& info);

 private:
  std::wstring appName_;
  std::wstring registryCompany_;
  std::vector<std::wstring> recentFiles_;
  std::vector<std::unique_ptr<CSingleDocTemplate>> templates_;
  CFrameWnd* mainWindow_ = nullptr;
  int showCommand_ = SW_SHOWNORMAL;
};

}  // namespace kma::remover
