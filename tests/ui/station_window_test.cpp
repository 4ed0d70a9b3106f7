// The station window on Qt: four simulated players, one of which fails and one of which is pulled
// out during its run; each ends on its own tile, in its colour; a close is refused while runs go
// on. Pictures at the start, in the middle and at the end are saved beside the test.

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "devices/open_device.h"
#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/resource_ids.h"
#include "downloader/ui/station_dlg.h"
#include "platform/qt/qt_window_kit.h"
#include "station/player_sources.h"
#include "station/station_images.h"
#include "tests/ui/window_harness.h"

using namespace kma;

namespace {

// The refusal the window must show, word for word; the answerer records it with "message: " in
// front.
const QString kCloseWhileRunning = QStringLiteral(
    "正在下载，请等下载结束后再关闭！现在关闭会使播放器的闪存只写了一半，播放器将无法使用。");

// Builds an absolute path from KMA_PICTURE_FOLDER, so where a picture goes does not depend on the
// working directory at the time of saving.
QString Picture(const char* name) {
  return QFileInfo(QString::fromUtf8(KMA_PICTURE_FOLDER)).absoluteFilePath() + "/" + name;
}

// The result label of a tile, as the toolkit draws it.
QLabel* ResultLabel(QDialog& window, int tile) {
  // Looks in two steps, first the tile's frame, then the control inside it, because the control's
  // name comes from its id, which is the same in each tile. The result is null when either is not
  // found, so callers check it before use.
  QWidget* frame = window.findChild<QWidget*>(QString("tile%1").arg(tile));
  return frame ? frame->findChild<QLabel*>(QString("control%1").arg(ui::IDC_TILE_RESULT)) : nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. As the class with Q_OBJECT is defined in a
// .cpp file, the generated .moc file has to be included at the end.
class StationWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void fourPlayersEndOnTheirTiles() {
    int argc = 0;
    // Declared before the dialog, which is built on a reference to it, so that it is destroyed
    // after the dialog.
    std::unique_ptr<kit::WindowKit> kit =
        qt::OpenQtWindowKit(argc, nullptr, ui::DownloaderResources(), "Downloader");

    ui::StationSetup setup;
    std::string problems;
    QVERIFY(station::PrepareStationSettings({KMA_SAMPLE_FOLDER}, "", "", setup.options.settings,
                                            [&](const std::string& text) { problems += text; }));
    setup.options.openDevice = devices::OpenDeviceOrTellInUse;
    std::vector<station::SimulatedPlayers::Entry> entries;
    std::string error;
    // The order matters: the entries become sim1 to sim4, and the expectations below go by tile
    // number. The second is set to fail, the third to leave during its run, and the other two to
    // finish.
    QVERIFY(station::SimulatedPlayers::Parse(
        {"sim:chip=0x73,latency-us=200", "sim:chip=0xF1,latency-us=200,fail-after=2500",
         "sim:chip=0x76,latency-us=200,leave-at=40", "sim:chip=0x79,latency-us=200"},
        entries, error));
    // Shared, because the start and the stop callback each hold a copy; the players live until the
    // last holder is gone.
    auto players = std::make_shared<station::SimulatedPlayers>(std::move(entries));
    setup.startPlayers = [players](station::Station& station, std::string&) {
      players->Start(station);
      return true;
    };
    setup.stopPlayers = [players] { players->Stop(); };

    ui::StationDlg dialog(*kit, std::move(setup));
    test::ModalAnswerer answerer;
    // The checks run inside the lambda while the window is open. A QVERIFY or QCOMPARE that fails
    // there marks the test as failed but returns from the lambda only, so the lines after
    // RunWindow still run.
    const bool shown = test::RunWindow(dialog, ui::IDD_STATION_DIALOG, [&](QDialog& window) {
      // Tiles appear as players are reported, so the count is polled while events are processed,
      // not read once.
      QTRY_COMPARE(dialog.tiles.TileCount(), 4);
      QVERIFY(window.grab().save(Picture("station-window-start.png")));

      // In the middle of the runs: a close is refused, the window stays.
      QTRY_VERIFY_WITH_TIMEOUT(dialog.tiles.TilePosition(0, ui::IDC_TILE_PROGRESS) >= 30, 60000);
      QVERIFY(window.grab().save(Picture("station-window-mid.png")));
      // Player 0 has reached 30 percent and is still running, so this close has to meet the
      // refusal.
      window.close();
      QTRY_VERIFY(answerer.seen.contains("message: " + kCloseWhileRunning));
      QVERIFY(window.isVisible());

      // rfind with position 0 tests for a prefix. The rest of the line is the hourly rate, which
      // depends on how fast the machine ran. The pulled-out player counts as failed, hence two and
      // two.
      QTRY_VERIFY_WITH_TIMEOUT(dialog.counts.Text().rfind("完成 2   失败 2   进行中 0", 0) == 0,
                               60000);
      QVERIFY(window.grab().save(Picture("station-window-end.png")));

      // Only the beginning of a result is given, since a failure adds its own message after "失败".
      const struct {
        const char* name;
        const char* result;  // how it begins
        ui::ResultColours colours;
      } expected[] = {
          {"sim1  0x73", "完成", ui::kDoneColours},
          {"sim2  0xF1", "失败", ui::kFailedColours},
          {"sim3  0x76", "中途拔出", ui::kPulledOutColours},
          {"sim4  0x79", "完成", ui::kDoneColours},
      };
      for (int tile = 0; tile < 4; ++tile) {
        QCOMPARE(QString::fromStdString(dialog.tiles.TileText(tile, ui::IDC_TILE_NAME)),
                 QString::fromUtf8(expected[tile].name));
        const QString result =
            QString::fromStdString(dialog.tiles.TileText(tile, ui::IDC_TILE_RESULT));
        QVERIFY2(result.startsWith(QString::fromUtf8(expected[tile].result)), qPrintable(result));
        // What the toolkit paints: the result's own colours.
        QLabel* label = ResultLabel(window, tile);
        QVERIFY(label);
        // Ties the text the dialog reports to the text in the real Qt label, so the two cannot
        // drift apart unnoticed.
        QCOMPARE(label->text(), result);
        // QColor::rgb() carries the alpha in its top byte; the mask leaves the 24 bits that the
        // tile colours hold.
        QCOMPARE(label->palette().color(QPalette::Window).rgb() & 0xFFFFFF,
                 expected[tile].colours.background);
        QCOMPARE(label->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF,
                 expected[tile].colours.text);
        // Without the automatic fill Qt would not paint the label's background from the palette,
        // and the colour checks above would pass with nothing to see on the screen.
        QVERIFY(label->autoFillBackground());
      }
      QCOMPARE(dialog.tiles.TilePosition(0, ui::IDC_TILE_PROGRESS), 100);

      // Each tile is named for assistive technology and is reached with the keyboard alone.
      QCOMPARE(QString::fromStdString(dialog.tiles.TileAccessibleName(0)), QString("sim1: done"));
      // The reason after "failed: " comes from the run itself, so only the part before it is fixed
      // here.
      QVERIFY2(
          QString::fromStdString(dialog.tiles.TileAccessibleName(1)).startsWith("sim2: failed: "),
          dialog.tiles.TileAccessibleName(1).c_str());
      QCOMPARE(QString::fromStdString(dialog.tiles.TileAccessibleName(2)),
               QString("sim3: failed: unplugged during its run"));
      QFrame* first = window.findChild<QFrame*>("tile0");
      QVERIFY(first);
      QCOMPARE(first->accessibleName(), QString("sim1: done"));
      // focusPolicy is a set of flags; the test asks only that the Tab key reaches the tile,
      // whatever else the policy allows.
      QVERIFY(first->focusPolicy() & Qt::TabFocus);

      // Nothing runs: the close is taken, the station ends, then the window.
      window.close();
      QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    });
    QVERIFY(shown);
    // The station's status after a session in which two of the four players failed.
    QCOMPARE(dialog.Status(), 1);
  }

  // A failed run raises a desktop notification naming the player and why; with the setting off,
  // none. The notification service is a stand-in on a private session bus
  // (station_notification.sh); without one the window goes on as it was.
  void aFailureRaisesADesktopNotification() {
    // Each pass builds a new kit, station and dialog, so the second pass starts with its
    // notification count untouched by the first.
    for (const bool notify : {true, false}) {
      int argc = 0;
      std::unique_ptr<kit::WindowKit> kit =
          qt::OpenQtWindowKit(argc, nullptr, ui::DownloaderResources(), "Downloader");
      ui::StationSetup setup;
      std::string problems;
      QVERIFY(station::PrepareStationSettings({KMA_SAMPLE_FOLDER}, "", "", setup.options.settings,
                                              [&](const std::string& text) { problems += text; }));
      setup.options.openDevice = devices::OpenDeviceOrTellInUse;
      setup.options.endPauseMilliseconds = 0;
      setup.notifyFailures = notify;
      std::vector<station::SimulatedPlayers::Entry> entries;
      std::string error;
      // One player fails and one finishes: a count of 1 then shows that only the failure raised a
      // notification.
      QVERIFY(station::SimulatedPlayers::Parse({"sim:chip=0x73,fail-after=2500", "sim:chip=0x73"},
                                               entries, error));
      auto players = std::make_shared<station::SimulatedPlayers>(std::move(entries));
      setup.startPlayers = [players](station::Station& station, std::string&) {
        players->Start(station);
        return true;
      };
      setup.stopPlayers = [players] { players->Stop(); };
      ui::StationDlg dialog(*kit, std::move(setup));
      const bool shown = test::RunWindow(dialog, ui::IDD_STATION_DIALOG, [&](QDialog& window) {
        // Both conditions are needed. Before the first run starts nothing is running either, so
        // the wait also asks that both players have ended, as done or as failed.
        QTRY_VERIFY_WITH_TIMEOUT(
            dialog.Totals().running == 0 && dialog.Totals().done + dialog.Totals().failed == 2,
            60000);
        // The expected count depends on the surroundings: 1 only with the setting on and the
        // service's variable in the environment, otherwise 0.
        const bool serviceThere = qEnvironmentVariableIsSet("KMA_NOTIFICATION_SERVICE");
        QCOMPARE(dialog.NotificationsShown(), notify && serviceThere ? 1 : 0);
        window.close();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
      });
      QVERIFY(shown);
    }
  }

  // A line's station on a full-HD screen: the window grows, and 32 players' tiles all stand in
  // it, in their slots' order, with no scrolling.
  void thirtyTwoPlayersFitAFullHdScreen() {
    int argc = 0;
    std::unique_ptr<kit::WindowKit> kit =
        qt::OpenQtWindowKit(argc, nullptr, ui::DownloaderResources(), "Downloader");
    ui::StationSetup setup;
    std::string problems;
    QVERIFY(station::PrepareStationSettings({KMA_SAMPLE_FOLDER}, "", "", setup.options.settings,
                                            [&](const std::string& text) { problems += text; }));
    setup.options.openDevice = devices::OpenDeviceOrTellInUse;
    std::vector<std::string> devices;
    // Eight ports to a group: i = 1 is port 1-1.1 with label A1, i = 9 is 1-2.1 with B1, and i =
    // 32 is 1-4.8 with D8.
    for (int i = 1; i <= 32; ++i) {
      const std::string port =
          "1-" + std::to_string((i - 1) / 8 + 1) + "." + std::to_string((i - 1) % 8 + 1);
      setup.options.slotLabels[port] =
          std::string(1, static_cast<char>('A' + (i - 1) / 8)) + std::to_string((i - 1) % 8 + 1);
      // Multiples of 11 up to 32 are 11 and 22, so two players fail: those in slots B3 and C6.
      devices.push_back("sim:chip=0x73,latency-us=300,port=" + port +
                        (i % 11 == 0 ? ",fail-after=2500" : ""));
    }
    std::vector<station::SimulatedPlayers::Entry> entries;
    std::string error;
    QVERIFY(station::SimulatedPlayers::Parse(devices, entries, error));
    auto players = std::make_shared<station::SimulatedPlayers>(std::move(entries));
    setup.startPlayers = [players](station::Station& station, std::string&) {
      players->Start(station);
      return true;
    };
    setup.stopPlayers = [players] { players->Stop(); };

    ui::StationDlg dialog(*kit, std::move(setup));
    const bool shown = test::RunWindow(dialog, ui::IDD_STATION_DIALOG, [&](QDialog& window) {
      QVERIFY(window.windowFlags() & Qt::WindowMaximizeButtonHint);
      // A 1920x1080 screen less its task bar and the window's frame.
      window.resize(1900, 1000);
      QTRY_COMPARE_WITH_TIMEOUT(dialog.tiles.TileCount(), 32, 30000);
      // The right number of tiles does not yet mean the right order, so the first tile's name is
      // waited for as well. left(2) cuts off the chip that follows the slot label.
      QTRY_COMPARE_WITH_TIMEOUT(
          QString::fromStdString(dialog.tiles.TileText(0, ui::IDC_TILE_NAME)).left(2),
          QString("A1"), 30000);
      QCOMPARE(QString::fromStdString(dialog.tiles.TileText(31, ui::IDC_TILE_NAME)).left(2),
               QString("D8"));
      auto* grid = window.findChild<QScrollArea*>();
      QVERIFY(grid);
      // The area that holds the tiles has to widen with the window: more than 1800 of its 1900
      // pixels.
      QVERIFY2(grid->width() > 1800, qPrintable(QString::number(grid->width())));
      for (int tile = 0; tile < 32; ++tile) {
        QWidget* frame = window.findChild<QWidget*>(QString("tile%1").arg(tile));
        QVERIFY(frame);
        // A frame's geometry is relative to its parent inside the scroll area, so comparing it
        // with the viewport's height tells whether the tile is in view while nothing is scrolled.
        // QRect::bottom() is the last row inside the frame, hence "less than".
        QVERIFY2(frame->geometry().bottom() < grid->viewport()->height(),
                 qPrintable(QString("tile %1 below the window").arg(tile)));
      }
      QVERIFY(!grid->verticalScrollBar()->isVisible());
      // Kept as the measure for both resizes below: narrower in the small window, exactly the same
      // again in the large one.
      const int fullWidth = window.findChild<QWidget*>("tile0")->width();

      // On a smaller screen the tiles are drawn smaller, and still all stand in the window.
      window.resize(1280, 760);
      // The new layout may come only after resize() has returned, so the positions are checked
      // once the first tile has shrunk.
      QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QWidget*>("tile0")->width() < fullWidth, 30000);
      for (int tile = 0; tile < 32; ++tile) {
        QWidget* frame = window.findChild<QWidget*>(QString("tile%1").arg(tile));
        QVERIFY2(frame->geometry().bottom() < grid->viewport()->height(),
                 qPrintable(QString("tile %1 below the smaller window").arg(tile)));
      }
      QVERIFY(window.grab().save(Picture("station-window-32-small.png")));
      window.resize(1900, 1000);
      QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QWidget*>("tile0")->width(), fullWidth, 30000);
      QTRY_VERIFY_WITH_TIMEOUT(dialog.tiles.TilePosition(0, ui::IDC_TILE_PROGRESS) >= 40, 60000);
      QVERIFY(window.grab().save(Picture("station-window-32.png")));
      // As in the notification test, an idle station is not enough: all 32 players must have ended
      // before the last picture is taken.
      QTRY_VERIFY_WITH_TIMEOUT(
          dialog.Totals().running == 0 && dialog.Totals().done + dialog.Totals().failed == 32,
          120000);
      QVERIFY(window.grab().save(Picture("station-window-32-end.png")));
      window.close();
      QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    });
    QVERIFY(shown);
  }
};

// This main creates no application object, because each test opens a Qt window kit of its own.
QTEST_APPLESS_MAIN(StationWindowTest)
#include "station_window_test.moc"
