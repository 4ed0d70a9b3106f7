#pragma once
// What the tests of the real window share: a simulated player on a drive letter of its own
// over an otherwise empty system, the window run modally with the test inside its run, and an
// operator who answers the modal boxes that come up.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "downloader/ui/simulated_drive.h"
#include "downloader/ui/tool_dlg.h"
#include "tests/ui/device_opener.h"
#include "tests/ui/fake_volumes.h"

namespace kma::test {

// The system has no drive; the simulated player sits on the last letter.
struct SimulatedSystem {
  SimulatedSystem() {
    auto system = std::make_unique<FakeVolumes>();
    drive =
        std::make_shared<ui::SimulatedDrive>("sim:chip=0x76", ui::FreeLetterForSimulation(*system));
    volumes = ui::WithSimulatedDrive(std::move(system), drive);
    notices = ui::WithSimulatedDriveNotices(nullptr, drive);
  }

  ui::ToolEnvironment Environment() {
    ui::ToolEnvironment environment;
    environment.volumes = volumes.get();
    environment.notices = notices.get();
    environment.openDevice = openings.Opener();
    environment.imageFolders = {KMA_SAMPLE_FOLDER};
    return environment;
  }

  std::shared_ptr<ui::SimulatedDrive> drive;
  std::unique_ptr<platform::Volumes> volumes;
  std::unique_ptr<platform::VolumeNoticeSource> notices;
  DeviceOpenings openings;
};

inline QDialog* VisibleDialog(int templateId) {
  const QString name = QString("dialog%1").arg(templateId);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->objectName() == name) return qobject_cast<QDialog*>(widget);
  }
  return nullptr;
}

// Runs `dialog` modally with `body` inside its run, then ends the run whatever the body did
// (a failed check returns from it early). False when the window never showed.
inline bool RunWindow(kit::DialogBase& dialog, int templateId,
                      const std::function<void(QDialog&)>& body,
                      const std::function<void()>& beforeEnd = {}) {
  bool shown = false;
  QTimer::singleShot(0, [&] {
    QPointer<QDialog> window = VisibleDialog(templateId);
    if (!window) {
      dialog.EndDialog(-1);
      return;
    }
    shown = true;
    body(*window);
    if (beforeEnd) beforeEnd();
    if (window && window->isVisible()) window->done(0);
  });
  dialog.DoModal();
  return shown;
}

// An operator who answers every modal box that comes up (a message box, or the about box) with
// its OK button, and keeps what each said. Looks every few milliseconds while the event loop
// runs, nested loops of the boxes included.
class ModalAnswerer {
 public:
  ModalAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }

  // "message: <text>" for a message box, "about: <its lines, top down>" for the about box.
  QStringList seen;

 private:
  void Answer() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!widget->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        seen << "message: " + box->text();
        box->button(QMessageBox::Ok)->click();
        return;
      }
      if (widget->objectName() == "dialog100") {
        QList<QLabel*> labels = widget->findChildren<QLabel*>();
        std::sort(labels.begin(), labels.end(),
                  [](QLabel* a, QLabel* b) { return a->geometry().top() < b->geometry().top(); });
        QStringList lines;
        for (QLabel* label : labels) {
          if (!label->text().isEmpty()) lines << label->text();
        }
        seen << "about: " + lines.join(" / ");
        if (auto* ok = widget->findChild<QPushButton*>("control1")) ok->click();
        return;
      }
    }
  }

  QTimer timer_;
};

}  // namespace kma::test
