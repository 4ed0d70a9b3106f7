// kma-disk-watch: the Downloader's Linux notice source on its own. Prints "watching" once it
// listens, then one line per drive that arrives or goes ("arrival C:", "removal C:"), until
// SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/volumes.h"

int main() {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);

  auto source = kma::platform::OpenVolumeNoticeSource();
  std::string error;
  const bool started = source->Start(
      [](const kma::platform::VolumeNotice& notice) {
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
          if (notice.unitMask & kma::platform::UnitMaskOf(letter)) {
            std::printf("%s %c:\n", kma::platform::VolumeEventName(notice.event), letter);
          }
        }
        std::fflush(stdout);
      },
      error);
  if (!started) {
    std::fprintf(stderr, "kma-disk-watch: %s\n", error.c_str());
    return 1;
  }
  std::printf("watching\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&ends, &signal);
  source->Stop();
  return 0;
}
