#include "platform/qt/termination_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

namespace kma::qt {
namespace {

// The handler only writes a byte here; the window thread reads it in its event loop.
int wakeWrite = -1;

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
  errno = saved;
}

// The main window: the visible top-level dialog without a parent. Nothing while another modal
// window stands above it: the operator is being told something already.
QDialog* MainWindowFreeToAsk() {
  const QWidget* modal = QApplication::activeModalWidget();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (!dialog || !dialog->isVisible() || dialog->parentWidget()) continue;
    return modal == nullptr || modal == dialog ? dialog : nullptr;
  }
  return nullptr;
}

}  // namespace

bool CloseWindowOnTerminationRequests() {
  if (wakeWrite >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readEnd = fds[0]] {
    char bytes[16];
    while (::read(readEnd, bytes, sizeof bytes) > 0) {
    }
    // As the close box does: the dialog's own handler decides.
    if (QDialog* window = MainWindowFreeToAsk()) window->reject();
  });
  wakeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    if (::sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace kma::qt
