// The real window on Qt: a simulated player arrives, Start runs a whole download with its
// reports, the player leaves during a run, the refusals, the window menu and the about box, and
// a second copy of the program.

#include <algorithm>
#include <csignal>

#include <QFontMetrics>
#include <QGroupBox>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/drive_slots.h"
#include "downloader/ui/resource_ids.h"
#include "downloader/ui/tool_app.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_window_kit.h"
#include "platform/qt/termination_requests.h"
#include "platform/single_instance.h"
#include "tests/ui/run_reports.h"
#include "tests/ui/window_harness.h"

using namespace kma;
using test::ModalAnswerer;
using test::RunWindow;
using test::SimulatedSystem;

namespace {

const QString kConnected = QStringLiteral("状态：已连接");
const QString kNotConnected = QStringLiteral("状态：未连接");
const QString kCompleted = QStringLiteral("状态：已完成");
const QString kStillRunning = QStringLiteral("上一次下载还没有结束，请等它结束后再开始下载！");
const QString kCloseWhileRunning = QStringLiteral(
    "正在下载，请等下载结束后再关闭！现在关闭会使播放器的闪存只写了一半，播放器将无法使用。");

// The main window's controls.
struct Controls {
  explicit Controls(QDialog& window)
      : start(window.findChild<QPushButton*>("control1000")),
        status(window.findChild<qt::KitLabel*>("control1027")),
        progress(window.findChild<QProgressBar*>("control1007")),
        group(window.findChild<QGroupBox*>("control1017")) {}
  bool Found() const { return start && status && progress && group; }

  QPushButton* start;
  qt::KitLabel* status;
  QProgressBar* progress;
  QGroupBox* group;
};

// Waits for the simulated player, presses Start, and waits until the run's first request is
// held at the device's gate. Failures are the test's; the caller checks currentTestFailed().
void StartARunHeldAtItsFirstRequest(SimulatedSystem& system, Controls& controls) {
  QVERIFY(controls.Found());
  QTRY_COMPARE(controls.status->text(), kConnected);
  QTest::mouseClick(controls.start, Qt::LeftButton);
  QVERIFY(system.openings.gate);
  QTRY_VERIFY(system.openings.gate->Held());
}

}  // namespace

class DownloaderWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    int argc = 0;
    kit_ = qt::OpenQtWindowKit(argc, nullptr, ui::DownloaderResources(), "Downloader");
  }
  void cleanupTestCase() { kit_.reset(); }

  void aSimulatedPlayerDownloadsWithItsReportsInOrder() {
    SimulatedSystem system;
    ui::CToolDlg dialog(*kit_, system.Environment());
    const bool shown = RunWindow(dialog, ui::IDD_TOOL_DIALOG, [&](QDialog& window) {
      Controls controls(window);
      QVERIFY(controls.Found());
      // The arrival comes from the notices' own side and is handled on the window thread.
      QTRY_COMPARE(controls.status->text(), kConnected);
      QVERIFY(controls.start->isEnabled());
      QVERIFY(controls.status->isEnabled());
      QVERIFY(controls.progress->isEnabled());
      QCOMPARE(ui::driveSlots[0].letter, system.drive->Letter());

      QSignalSpy texts(controls.status, &qt::KitLabel::textSet);
      QSignalSpy positions(controls.progress, &QProgressBar::valueChanged);
      QTest::mouseClick(controls.start, Qt::LeftButton);
      QVERIFY(!controls.start->isEnabled());
      QTRY_COMPARE(controls.status->text(), kCompleted);
      QTRY_VERIFY(controls.start->isEnabled());

      QStringList seen;
      for (const QList<QVariant>& report : texts) seen << report.at(0).toString();
      QStringList expected;
      for (const std::string& text : test::RunStatusTexts()) {
        expected << QString::fromStdString(text);
      }
      QCOMPARE(seen, expected);
      QList<int> values;
      for (const QList<QVariant>& report : positions) values << report.at(0).toInt();
      QVERIFY(values.size() > 3);
      QCOMPARE(values.first(), 1);
      QCOMPARE(values.at(values.size() - 2), 100);
      QCOMPARE(values.last(), 0);
      QVERIFY(std::is_sorted(values.begin(), values.end() - 1));
      QCOMPARE(system.openings.names, std::vector<std::string>{"sim:chip=0x76"});
    });
    QVERIFY(shown);
  }

  void thePlayerLeavingDuringARunResetsTheWindow() {
    SimulatedSystem system;
    system.openings.gated = true;
    ui::CToolDlg dialog(*kit_, system.Environment());
    ModalAnswerer operatorAtTheWindow;
    const bool shown = RunWindow(
        dialog, ui::IDD_TOOL_DIALOG,
        [&](QDialog& window) {
          Controls controls(window);
          StartARunHeldAtItsFirstRequest(system, controls);
          if (QTest::currentTestFailed()) return;

          system.drive->Unplug();
          QTRY_COMPARE(controls.status->text(), kNotConnected);
          QVERIFY(!controls.start->isEnabled());
          QVERIFY(!controls.status->isEnabled());
          QVERIFY(!controls.progress->isEnabled());
          QCOMPARE(controls.progress->value(), 0);

          // The run goes on without being told, and enables Start at its end.
          system.openings.gate->OpenGate();
          QTRY_COMPARE(controls.status->text(), kCompleted);
          QTRY_VERIFY(controls.start->isEnabled());
          QVERIFY(!controls.status->isEnabled());
          // No player: the press starts nothing.
          QTest::mouseClick(controls.start, Qt::LeftButton);
          QVERIFY(!controls.start->isEnabled());
          QCOMPARE(system.openings.names.size(), 1u);
          QVERIFY(operatorAtTheWindow.seen.isEmpty());
        },
        [&] {
          if (system.openings.gate) system.openings.gate->OpenGate();
        });
    QVERIFY(shown);
  }

  void aSecondStartAndClosingAreRefusedWhileTheRunGoesOn() {
    SimulatedSystem system;
    system.openings.gated = true;
    ui::CToolDlg dialog(*kit_, system.Environment());
    ModalAnswerer operatorAtTheWindow;
    const bool shown = RunWindow(
        dialog, ui::IDD_TOOL_DIALOG,
        [&](QDialog& window) {
          Controls controls(window);
          StartARunHeldAtItsFirstRequest(system, controls);
          if (QTest::currentTestFailed()) return;

          // Pulled out and plugged in again: Start is back while the first run goes on.
          system.drive->Unplug();
          system.drive->Plug();
          QTRY_COMPARE(controls.status->text(), kConnected);
          QVERIFY(controls.start->isEnabled());
          QTest::mouseClick(controls.start, Qt::LeftButton);
          QCOMPARE(operatorAtTheWindow.seen, QStringList{"message: " + kStillRunning});
          QVERIFY(controls.start->isEnabled());
          QCOMPARE(system.openings.names.size(), 1u);

          // The close box and Escape.
          window.close();
          QTest::keyClick(&window, Qt::Key_Escape);
          QVERIFY(window.isVisible());
          QCOMPARE(operatorAtTheWindow.seen,
                   (QStringList{"message: " + kStillRunning, "message: " + kCloseWhileRunning,
                                "message: " + kCloseWhileRunning}));

          system.openings.gate->OpenGate();
          QTRY_COMPARE(controls.status->text(), kCompleted);
          QTRY_VERIFY(!dialog.DownloadRunning());
          window.close();
          QVERIFY(!window.isVisible());
        },
        [&] {
          if (system.openings.gate) system.openings.gate->OpenGate();
        });
    QVERIFY(shown);
  }

  // The operator leaves the refusal open; the run ends, and the box goes with it: its question
  // has been answered. Its title is not cut short.
  void theRefusalToCloseGoesWhenTheRunEnds() {
    SimulatedSystem system;
    system.openings.gated = true;
    ui::CToolDlg dialog(*kit_, system.Environment());
    const bool shown = RunWindow(
        dialog, ui::IDD_TOOL_DIALOG,
        [&](QDialog& window) {
          Controls controls(window);
          StartARunHeldAtItsFirstRequest(system, controls);
          if (QTest::currentTestFailed()) return;

          bool refused = false;
          bool answeredByTheTest = false;
          int boxWidth = 0;
          QString title;
          // The refusal runs a loop of its own: the run is let go from inside it.
          QTimer watcher;
          QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
              auto* box = qobject_cast<QMessageBox*>(widget);
              if (!box || !box->isVisible() || refused) continue;
              refused = true;
              boxWidth = box->width();
              title = box->windowTitle();
              system.openings.gate->OpenGate();
            }
          });
          watcher.start(5);
          // The operator's last resort, so that a box that stays fails the test, not hangs it.
          QTimer::singleShot(20000, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
              if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                answeredByTheTest = true;
                box->button(QMessageBox::Ok)->click();
              }
            }
          });
          QTimer::singleShot(0, [&] { window.close(); });
          QTRY_VERIFY_WITH_TIMEOUT(refused, 10000);
          QTRY_COMPARE(controls.status->text(), kCompleted);
          // One list of the windows for each look: two calls would give two lists.
          const auto noBoxShows = [] {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            return std::none_of(widgets.begin(), widgets.end(), [](QWidget* widget) {
              return qobject_cast<QMessageBox*>(widget) && widget->isVisible();
            });
          };
          QTRY_VERIFY_WITH_TIMEOUT(noBoxShows(), 25000);
          QVERIFY(!answeredByTheTest);
          QVERIFY(window.isVisible());
          QVERIFY(!title.isEmpty());
          QVERIFY2(boxWidth >= QFontMetrics(QApplication::font()).horizontalAdvance(title),
                   qPrintable(QString::number(boxWidth)));
          QTRY_VERIFY(!dialog.DownloadRunning());
        },
        [&] {
          if (system.openings.gate) system.openings.gate->OpenGate();
        });
    QVERIFY(shown);
  }

  void aTerminationRequestClosesOnlyAnIdleWindow() {
    QVERIFY(qt::CloseWindowOnTerminationRequests());
    SimulatedSystem system;
    system.openings.gated = true;
    ui::CToolDlg dialog(*kit_, system.Environment());
    ModalAnswerer operatorAtTheWindow;
    const bool shown = RunWindow(
        dialog, ui::IDD_TOOL_DIALOG,
        [&](QDialog& window) {
          Controls controls(window);
          StartARunHeldAtItsFirstRequest(system, controls);
          if (QTest::currentTestFailed()) return;

          // A session that ends, or `kill`, during the run: told no, as the close box is.
          ::raise(SIGTERM);
          QTRY_COMPARE(operatorAtTheWindow.seen, QStringList{"message: " + kCloseWhileRunning});
          QVERIFY(window.isVisible());

          system.openings.gate->OpenGate();
          QTRY_COMPARE(controls.status->text(), kCompleted);
          QTRY_VERIFY(!dialog.DownloadRunning());
          ::raise(SIGTERM);
          QTRY_VERIFY(!window.isVisible());
        },
        [&] {
          if (system.openings.gate) system.openings.gate->OpenGate();
        });
    QVERIFY(shown);
  }

  void theWindowMenuHoldsTheAboutItem() {
    SimulatedSystem system;
    ui::CToolDlg dialog(*kit_, system.Environment());
    ModalAnswerer operatorAtTheWindow;
    const bool shown = RunWindow(dialog, ui::IDD_TOOL_DIALOG, [&](QDialog& window) {
      auto* menu = window.findChild<QMenu*>("systemMenu");
      QVERIFY(menu);
      QStringList items;
      QAction* about = nullptr;
      QAction* close = nullptr;
      for (QAction* action : menu->actions()) {
        items << (action->isSeparator() ? QString("-") : action->text());
        if (action->data().toUInt() == ui::IDM_ABOUTBOX) about = action;
        if (action->data().toUInt() == kit::kScClose) close = action;
      }
      QCOMPARE(items, (QStringList{"最小化(&N)", "关闭(&C)", "-", "关于 Downloader(&A)..."}));
      QVERIFY(about && close);

      // The about box runs modally inside the item's handler; the operator closes it.
      about->trigger();
      QCOMPARE(operatorAtTheWindow.seen,
               QStringList{"about: Downloader 2.01 版 / KMA2700 播放器系统工具"});
      QVERIFY(window.isVisible());
      // Close is not the About item: the window does what a window does with it.
      close->trigger();
      QVERIFY(!window.isVisible());
    });
    QVERIFY(shown);
  }

  void theWindowIsBuiltFromItsTemplate() {
    SimulatedSystem system;
    ui::CToolDlg dialog(*kit_, system.Environment());
    const bool shown = RunWindow(dialog, ui::IDD_TOOL_DIALOG, [&](QDialog& window) {
      Controls controls(window);
      QVERIFY(controls.Found());
      QCOMPARE(window.windowTitle(), QStringLiteral("KMA2700 系统工具ORB Client V2.01"));
      QCOMPARE(controls.start->text(), QStringLiteral("开始下载"));
      QCOMPARE(controls.group->title(), QStringLiteral("设备"));
      QVERIFY(controls.group->alignment() & Qt::AlignHCenter);
      QVERIFY(!window.windowIcon().isNull());
      // 262 by 129 dialog units: about twice as wide as high, whatever the font.
      const double ratio = double(window.width()) / window.height();
      QVERIFY2(ratio > 1.7 && ratio < 2.4, qPrintable(QString::number(ratio)));
      // The group box lies beneath the status line and the bar, which it holds.
      const QObjectList children = window.children();
      QVERIFY(children.indexOf(controls.group) < children.indexOf(controls.status));
      QVERIFY(children.indexOf(controls.group) < children.indexOf(controls.progress));
      QVERIFY(controls.group->geometry().contains(controls.status->geometry()));
      QVERIFY(controls.group->geometry().contains(controls.progress->geometry()));
      QVERIFY(!controls.group->geometry().intersects(controls.start->geometry()));
      // Start has the focus: the first tab stop.
      QTRY_COMPARE(window.focusWidget(), static_cast<QWidget*>(controls.start));
    });
    QVERIFY(shown);
  }

  void aSecondCopyOfTheProgramEndsAtOnce() {
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    auto markTaken = [] {
      std::unique_ptr<platform::InstanceMark> mark;
      std::string error;
      return platform::ClaimSingleInstance(ui::kInstanceName, mark, error) ==
             platform::InstanceClaim::AlreadyRunning;
    };

    // Two copies started together: whichever takes the mark first keeps running, and the other
    // ends at once. The test waits for that end and nothing else: no time limit (a loaded
    // machine may take any time to start a program), and no look at the mark while the copies
    // start, since a look takes the mark for a moment and could turn the first copy away.
    QProcess copies[2];
    QEventLoop oneEnded;
    for (QProcess& copy : copies) {
      copy.setProcessEnvironment(environment);
      QObject::connect(&copy, &QProcess::finished, &oneEnded, &QEventLoop::quit);
    }
    for (QProcess& copy : copies) {
      copy.start(KMA_DOWNLOADER, {"--simulate"});
      QVERIFY(copy.waitForStarted(-1));
    }
    if (copies[0].state() != QProcess::NotRunning && copies[1].state() != QProcess::NotRunning) {
      oneEnded.exec();
    }
    QProcess& second = copies[0].state() == QProcess::NotRunning ? copies[0] : copies[1];
    QProcess& first = &second == &copies[0] ? copies[1] : copies[0];
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(markTaken());

    first.kill();
    QVERIFY(first.waitForFinished(-1));
    // The system dropped the mark with the process.
    QVERIFY(!markTaken());
    if (oldRuntime.isNull()) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }
  }

 private:
  std::unique_ptr<kit::WindowKit> kit_;
};

QTEST_MAIN(DownloaderWindowTest)
#include "downloader_window_test.moc"
