// Pictures of the main window with a simulated player connected and of the about box, as an X
// server shows them, saved as PNG files in the build tree; checked for their size and for
// showing something.

#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <QtTest>

#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/resource_ids.h"
#include "platform/qt/qt_window_kit.h"
#include "tests/ui/window_harness.h"

using namespace kma;

namespace {

struct Picture {
  QImage image;
  int colours = 0;
  double background = 0;  // share of the light grey 0xF0F0F0
  double dark = 0;        // share of dark pixels: text and lines
};

Picture Take(QWidget& window) {
  Picture picture;
  picture.image =
      window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  QSet<QRgb> colours;
  qint64 background = 0, dark = 0;
  for (int y = 0; y < picture.image.height(); ++y) {
    for (int x = 0; x < picture.image.width(); ++x) {
      const QRgb pixel = picture.image.pixel(x, y);
      colours.insert(pixel);
      if ((pixel & 0xFFFFFF) == 0xF0F0F0) ++background;
      if (qGray(pixel) < 96) ++dark;
    }
  }
  const double pixels = double(picture.image.width()) * picture.image.height();
  picture.colours = static_cast<int>(colours.size());
  if (pixels > 0) {
    picture.background = background / pixels;
    picture.dark = dark / pixels;
  }
  return picture;
}

// Something is drawn: text, lines and the button's shades on a plain background.
bool ShowsSomething(const Picture& picture) {
  return picture.colours >= 8 && picture.dark > 0.002;
}

// The main window: mostly its light grey.
bool ShowsTheWindow(const Picture& picture) {
  return ShowsSomething(picture) && picture.background > 0.5;
}

QString Beside(const char* file, const char* name) {
  return QFileInfo(QString::fromUtf8(file)).dir().filePath(QString::fromUtf8(name));
}

}  // namespace

class WindowScreenshot : public QObject {
  Q_OBJECT

 private slots:
  void theWindowWithAPlayerConnected() {
    int argc = 0;
    std::unique_ptr<kit::WindowKit> kit =
        qt::OpenQtWindowKit(argc, nullptr, ui::DownloaderResources(), "Downloader");
    test::SimulatedSystem system;
    ui::CToolDlg dialog(*kit, system.Environment());
    const bool shown = test::RunWindow(dialog, ui::IDD_TOOL_DIALOG, [&](QDialog& window) {
      auto* status = window.findChild<QLabel*>("control1027");
      QVERIFY(status);
      QTRY_COMPARE(status->text(), QStringLiteral("状态：已连接"));
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      // The server shows the window once it has painted it.
      Picture picture;
      QTRY_VERIFY_WITH_TIMEOUT(ShowsTheWindow(picture = Take(window)), 10000);
      QVERIFY(picture.image.save(KMA_SCREENSHOT, "PNG"));
      const qreal ratio = window.devicePixelRatio();
      QCOMPARE(picture.image.size(), (QSizeF(window.size()) * ratio).toSize());
      QVERIFY(picture.image.width() >= 300 && picture.image.height() >= 140);
      qInfo("%s: %dx%d, %d colours", KMA_SCREENSHOT, picture.image.width(), picture.image.height(),
            picture.colours);
    });
    QVERIFY(shown);
  }

  void theAboutBox() {
    int argc = 0;
    std::unique_ptr<kit::WindowKit> kit =
        qt::OpenQtWindowKit(argc, nullptr, ui::DownloaderResources(), "Downloader");
    test::SimulatedSystem system;
    ui::CToolDlg dialog(*kit, system.Environment());
    const QString file = Beside(KMA_SCREENSHOT, "downloader-about.png");
    QFile::remove(file);
    const bool shown = test::RunWindow(dialog, ui::IDD_TOOL_DIALOG, [&](QDialog& window) {
      QAction* about = nullptr;
      for (QAction* action : window.findChild<QMenu*>("systemMenu")->actions()) {
        if (action->data().toUInt() == ui::IDM_ABOUTBOX) about = action;
      }
      QVERIFY(about);
      // The box runs modally inside the item's handler: it is pictured and closed from the
      // event loop of its own run.
      QSize size;
      QTimer picturer;
      QObject::connect(&picturer, &QTimer::timeout, [&] {
        QDialog* box = test::VisibleDialog(ui::IDD_ABOUTBOX);
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
        const Picture picture = Take(*box);
        if (!ShowsSomething(picture)) return;
        picture.image.save(file, "PNG");
        size = picture.image.size();
        box->findChild<QPushButton*>("control1")->click();
      });
      picturer.start(20);
      about->trigger();
      QVERIFY(QFileInfo::exists(file));
      QVERIFY(size.width() >= 200 && size.height() >= 60);
      qInfo("%s: %dx%d", qPrintable(file), size.width(), size.height());
    });
    QVERIFY(shown);
  }
};

QTEST_MAIN(WindowScreenshot)
#include "window_screenshot.moc"
