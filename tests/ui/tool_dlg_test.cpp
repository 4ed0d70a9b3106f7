/*
 * Checks how the main window answers its system menu, painting, control colours and closing keys,
 * without a real screen. Open() builds the dialog over a fake kit; the tests then call its
 * handlers directly and read what the fake window, the kit or a recording paint context has kept.
 * The dialog's environment and the fake's settings that matter while opening must be in place
 * before Open(). Records pile up from call to call, so the tables of cases clear them or take a
 * new recorder for each case.
 */
#include <gtest/gtest.h>

#include "downloader/ui/about_dlg.h"
#include "tests/ui/tool_dialog_fixture.h"

namespace kma::test {
namespace {

using ui::IDM_ABOUTBOX;

// Has to equal the About text in the resources, since the menu is compared as a whole; "&A" marks
// the access key.
constexpr char kAboutItem[] = "关于 Downloader(&A)...";

// The whole menu is compared, so an extra, missing or reordered entry fails: first the entry with
// id 0 and no text, then About.
TEST_F(ToolDialogTest, OpeningAddsTheAboutItemAndSetsTheIcons) {
  Open();
  const std::vector<std::pair<std::uint32_t, std::string>> items = {{0, ""},
                                                                    {IDM_ABOUTBOX, kAboutItem}};
  EXPECT_EQ(window->menu.items, items);
  EXPECT_EQ(window->bigIcon, kit::Icon{ui::IDR_MAINFRAME});
  EXPECT_EQ(window->smallIcon, kit::Icon{ui::IDR_MAINFRAME});
  EXPECT_EQ(dialog->OnQueryDragIcon(), kit::Icon{ui::IDR_MAINFRAME});
  EXPECT_EQ(kit.skinCalls, 1);
}

// The pause at a run's end holds the window's full bar: the window's jobs rest there; a job of
// any other front end does not.
TEST_F(ToolDialogTest, TheWindowsRunsRestAtTheirEndAndNoOtherJobDoes) {
  Open();
  // The pause is set on each job the window owns, not in DownloadJob itself, whose default stays
  // 0, as the last check shows.
  for (const DownloadJob& job : dialog->jobs) {
    EXPECT_EQ(job.endPauseMilliseconds, kWindowEndPauseMilliseconds);
  }
  EXPECT_EQ(kWindowEndPauseMilliseconds, 300);
  EXPECT_EQ(DownloadJob().endPauseMilliseconds, 0);
}

TEST_F(ToolDialogTest, WithoutAWindowMenuNoItemIsAdded) {
  // Must come before Open(), because the item is added while the window opens.
  kit.systemMenus = false;
  Open();
  EXPECT_TRUE(window->menu.items.empty());
}

// Not built on the fixture, whose kit already holds the full resources. The strings are copied
// without the About text and handed to a kit of this test's own.
TEST(ToolDialog, WithoutTheAboutStringNoItemIsAdded) {
  const kit::Resources& all = ui::DownloaderResources();
  std::vector<kit::StringEntry> strings;
  for (const kit::StringEntry& entry : all.strings) {
    if (entry.id != ui::IDS_ABOUTBOX) strings.push_back(entry);
  }
  FakeWindowKit kit(kit::Resources{all.dialogs, strings, all.icons});
  FakeVolumes volumes;
  ui::ToolEnvironment environment;
  environment.volumes = &volumes;
  ui::CToolDlg dialog(kit, environment);
  FakeWindow& window = kit.Open(dialog);
  EXPECT_TRUE(window.menu.items.empty());
  // The fixture's TearDown does not cover this dialog, so the test closes it before it goes out of
  // scope.
  kit.Close(dialog);
}

// about tells which way the command must go: to the About box, or to the window's default
// handling.
struct SysCommandCase {
  std::uint32_t command;
  bool about;
};

// The low four bits are masked out before the comparison, and so is all above the low 16: 31
// (0x1F) and 0xABCD001F both come down to 0x10, the About command, while 15 becomes 0 and 32 stays
// 0x20.
TEST_F(ToolDialogTest, SystemCommandsOpenTheAboutBoxWhateverTheirLowFourBits) {
  const SysCommandCase cases[] = {
      {16, true},
      {17, true},
      {31, true},
      {0x10010, true},
      {0xABCD001F, true},
      {0, false},
      {15, false},
      {32, false},
      {48, false},
      {kit::kScMinimize, false},
      {kit::kScClose, false},
      {0xF061, false},
  };
  Open();
  for (const SysCommandCase& c : cases) {
    // Both records would otherwise still hold the case before, and the exact comparisons below
    // would fail.
    kit.modalRuns.clear();
    window->defaultSysCommands.clear();
    dialog->OnSysCommand(c.command);
    if (c.about) {
      EXPECT_EQ(kit.modalRuns, std::vector<int>{ui::IDD_ABOUTBOX}) << std::hex << c.command;
      EXPECT_TRUE(window->defaultSysCommands.empty()) << std::hex << c.command;
    } else {
      EXPECT_TRUE(kit.modalRuns.empty()) << std::hex << c.command;
      // The default handling gets the command as it came, not the masked value: 0xF061 arrives as
      // 0xF061.
      EXPECT_EQ(window->defaultSysCommands, std::vector<std::uint32_t>{c.command})
          << std::hex << c.command;
    }
  }
  EXPECT_FALSE(window->ended);
}

TEST_F(ToolDialogTest, TheAboutBoxEndsWithItsOkButton) {
  Open();
  ui::CAboutDlg about(kit, dialog.get());
  EXPECT_EQ(about.DoModal(), kit::kIdOk);
}

// Keeps what was painted, one line per call.
class RecordingPaint final : public kit::PaintContext {
 public:
  // The given rectangle plays the window's client area, so a test can paint any size without
  // resizing a window.
  explicit RecordingPaint(kit::Rect client) : client_(client) {}
  kit::Rect ClientRect() const override { return client_; }
  void FillRect(const kit::Rect& r, kit::Colour colour) override {
    calls.push_back("fill " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                    std::to_string(r.right) + "," + std::to_string(r.bottom) + " " +
                    std::to_string(colour));
  }
  void DrawIcon(int x, int y, kit::Icon icon) override {
    calls.push_back("icon " + std::to_string(icon.id) + " at " + std::to_string(x) + "," +
                    std::to_string(y));
  }
  void PaintDefault() override { calls.push_back("default"); }
  void EraseIconBackground() override { calls.push_back("erase"); }
  // Kept in call order and compared as a whole, so a wrong order or an extra call fails the test
  // too.
  std::vector<std::string> calls;

 private:
  kit::Rect client_;
};

struct MinimizedPaintCase {
  int width, height;
  int x, y;  // where the 32-pixel icon goes
};

// The positions agree with (size - 32 + 1) / 2 in whole numbers: 100 gives 69 / 2 = 34 and 50
// gives 19 / 2 = 9. For a width of 20 it is -11 / 2 = -5, where rounding down would give -6.
TEST_F(ToolDialogTest, MinimisedThePaintCentresTheIcon) {
  const MinimizedPaintCase cases[] = {
      {100, 50, 34, 9},
      {33, 33, 1, 1},
      {32, 32, 0, 0},
      // Narrower than the icon: divided rounding towards zero.
      {20, 21, -5, -5},
  };
  Open();
  // Set after opening: the paint handler looks at the window's state when it is called.
  window->minimized = true;
  for (const MinimizedPaintCase& c : cases) {
    RecordingPaint paint({0, 0, c.width, c.height});
    dialog->OnPaint(paint);
    const std::vector<std::string> expected = {
        "erase", "icon 128 at " + std::to_string(c.x) + "," + std::to_string(c.y)};
    EXPECT_EQ(paint.calls, expected) << c.width << "x" << c.height;
  }
}

TEST_F(ToolDialogTest, RestoredThePaintFillsTheClientAreaWithLightGrey) {
  Open();
  RecordingPaint paint({0, 0, 393, 210});
  dialog->OnPaint(paint);
  // The default painting has to come first; the grey fill then covers the whole client area.
  const std::vector<std::string> expected = {"default",
                                             "fill 0,0,393,210 " + std::to_string(0xF0F0F0)};
  EXPECT_EQ(paint.calls, expected);
}

// background is the text background expected after the call, not the one passed in.
struct CtlColorCase {
  kit::CtlColorKind kind;
  bool dialogBrush;
  kit::TextBackground background;
};

TEST_F(ToolDialogTest, DialogAndStaticsGetTheLightGreyBrushTheRestTheKitsBrush) {
  const CtlColorCase cases[] = {
      {kit::CtlColorKind::Dialog, true, kit::TextBackground::Opaque},
      {kit::CtlColorKind::Static, true, kit::TextBackground::Transparent},
      {kit::CtlColorKind::Button, false, kit::TextBackground::Opaque},
  };
  Open();
  for (const CtlColorCase& c : cases) {
    // Starts as Opaque in each case, so Transparent can come only from the handler, and a handler
    // that leaves it alone is noticed.
    kit::TextBackground background = kit::TextBackground::Opaque;
    // The dialog's own colour is asked for without a control. The Button case passes the status
    // control too, so it is the kind that decides, not the control.
    kit::Control* control =
        c.kind == kit::CtlColorKind::Dialog ? nullptr : window->Item(ui::IDC_STATUS).get();
    const kit::Brush* brush = dialog->OnCtlColor(c.kind, control, background);
    if (c.dialogBrush) {
      // The very brush the dialog owns is expected, not an equal one. ASSERT ends the test on a
      // mismatch, before a null brush could be read in the next line.
      ASSERT_EQ(brush, &dialog->backgroundBrush);
      EXPECT_EQ(brush->colour, 0xF0F0F0u);
    } else {
      EXPECT_EQ(brush, nullptr);
    }
    EXPECT_EQ(background, c.background);
  }
}

TEST_F(ToolDialogTest, EscapeAndEnterEndTheWindowWhenNothingRuns) {
  Open();
  dialog->OnCancel();
  EXPECT_TRUE(window->ended);
  EXPECT_EQ(window->endResult, kit::kIdCancel);
  // The fake window keeps its ended mark, so it is reset; otherwise the check after OnOK would
  // pass on what OnCancel did.
  window->ended = false;
  dialog->OnOK();
  EXPECT_TRUE(window->ended);
  EXPECT_EQ(window->endResult, kit::kIdOk);
  EXPECT_TRUE(window->Messages().empty());
}

TEST_F(ToolDialogTest, TheControlsStartAsTheTemplateHasThem) {
  // No drive: the scan leaves the template's state but for the status text and Start.
  Open();
  EXPECT_FALSE(Progress().IsEnabled());
  EXPECT_FALSE(Status().IsEnabled());
  EXPECT_EQ(Status().Text(), kNotConnectedText);
  EXPECT_FALSE(Start().IsEnabled());
  EXPECT_EQ(window->Control(ui::IDC_DEVICE_GROUP).Text(), "设备");
  EXPECT_EQ(Start().Text(), "开始下载");
  // The first entry of each control list has to point at the dialog's own member, so that code
  // going through the list and code using the member reach the same control.
  EXPECT_EQ(dialog->statusControls[0], &dialog->statusText);
  EXPECT_EQ(dialog->progressControls[0], &dialog->progressBar);
  EXPECT_EQ(dialog->groupControls[0], &dialog->deviceGroup);
}

}  // namespace
}  // namespace kma::test
