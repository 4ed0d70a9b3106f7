// kma-usb-player: the simulated player behind a real USB port. A FunctionFS function that is a
// removable mass-storage disk (Bulk-Only Transport); the player's vendor requests go to the
// simulated player named by a device string, everything else to a small RAM disk.
//
//   kma-usb-player --ffs DIR --device sim:... [--serial S] [--bind UDC_FILE=UDC] [--unplug-at N]
//
// DIR is where the function's FunctionFS instance is mounted. S is the unit serial number the
// disk reports (give it the gadget's USB serial number). With --bind the program plugs
// itself in once its descriptors are written (UDC_FILE is the gadget's UDC attribute). With
// --unplug-at it unplugs the gadget when the Nth vendor request arrives, leaving that request
// unanswered, as a cable pulled mid-transfer does. It ends on SIGTERM or SIGINT and then saves
// the player's flash file, if it has one.
//
// Unplug and replug: every enable of the function starts a new session. A transfer never
// crosses sessions: the session number is checked before every transfer, and a disable or
// unbind breaks off a blocked transfer with a signal, so no answer left over from an unplugged
// session is ever sent into the next one (the host would wait for it, then reset).

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulator/simulated_player.h"
#include "simulator/usb_gadget/bulk_only.h"
#include "simulator/usb_gadget/command_reply.h"
#include "simulator/usb_gadget/ffs_descriptors.h"
#include "simulator/usb_gadget/storage_commands.h"

namespace kma::usb {
namespace {

// A RAM disk large enough for a partition-table scan, small enough to cost nothing.
constexpr std::uint32_t kRamDiskSectors = 2048;
// usb-storage moves at most 120 KiB per command; more is refused rather than allocated.
constexpr std::uint32_t kLongestTransfer = 1024 * 1024;
constexpr std::size_t kCommandReadBytes = 512;

// Class requests of Bulk-Only Transport on ep0.
constexpr std::uint8_t kGetMaxLun = 0xFE;
constexpr std::uint8_t kBulkOnlyReset = 0xFF;

struct Options {
  std::string ffsDir;
  std::string device = "sim";
  std::string serial = "270000000000";
  std::string udcFile;
  std::string udcName;
  std::uint64_t unplugAt = 0;  // 0: never
};

void Log(const std::string& text) {
  std::fprintf(stderr, "kma-usb-player: %s\n", text.c_str());
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--ffs") {
      options.ffsDir = value;
    } else if (arg == "--device") {
      options.device = value;
    } else if (arg == "--serial") {
      options.serial = value;
    } else if (arg == "--bind") {
      const auto eq = value.rfind('=');
      if (eq == std::string::npos) return std::nullopt;
      options.udcFile = value.substr(0, eq);
      options.udcName = value.substr(eq + 1);
    } else if (arg == "--unplug-at") {
      const auto [end, problem] =
          std::from_chars(value.data(), value.data() + value.size(), options.unplugAt);
      if (problem != std::errc() || end != value.data() + value.size()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (options.ffsDir.empty()) return std::nullopt;
  return options;
}

bool WriteWhole(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void NoteSignal(int) {}

class UsbPlayer {
 public:
  UsbPlayer(Options options, std::shared_ptr<sim::SimulatedPlayer> player)
      : options_(std::move(options)),
        player_(std::move(player)),
        commands_(kRamDiskSectors, {"KMA", "KMA2700 Player", "1.00", options_.serial},
                  [this](const platform::ScsiRequest& request) { return HandOn(request); }) {}

  int Run() {
    const std::string ep0Path = options_.ffsDir + "/ep0";
    ep0_ = ::open(ep0Path.c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0) return Fail("cannot open " + ep0Path + ": " + std::strerror(errno));
    const auto descriptors = MassStorageDescriptors();
    const auto strings = InterfaceStrings("KMA2700 Player");
    if (!WriteWhole(ep0_, descriptors.data(), descriptors.size()) ||
        !WriteWhole(ep0_, strings.data(), strings.size())) {
      return Fail("the descriptors were refused: " + std::string(std::strerror(errno)));
    }
    // Endpoint I/O never waits for an enable: a disabled endpoint says so at once.
    in_ = ::open((options_.ffsDir + "/" + kBulkInFile).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    out_ = ::open((options_.ffsDir + "/" + kBulkOutFile).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (in_ < 0 || out_ < 0) return Fail("cannot open the endpoint files");

    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    const int signals = ::signalfd(-1, &ends, SFD_CLOEXEC);
    struct sigaction note {};
    note.sa_handler = NoteSignal;  // no SA_RESTART: a blocked transfer returns EINTR
    sigaction(SIGUSR1, &note, nullptr);

    std::thread worker([this] { Serve(); });
    worker_ = worker.native_handle();
    if (!options_.udcFile.empty() && !WriteFile(options_.udcFile, options_.udcName + "\n")) {
      Log("cannot plug in through " + options_.udcFile + ": " + std::strerror(errno));
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (bool running = true; running;) {
      pollfd fds[2] = {{ep0_, POLLIN, 0}, {signals, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents & POLLIN) running = false;
      if (fds[0].revents & POLLIN) running = HandleEvents() && running;
    }
    Stop();
    worker.join();
    player_->Close();
    if (!player_->SaveError().empty()) return Fail(player_->SaveError());
    return 0;
  }

 private:
  // A vendor request to the simulated player, and how it answered.
  VendorAnswer HandOn(const platform::ScsiRequest& request) {
    if (player_->Send(request) != 1) return VendorAnswer::NotCompleted;
    return player_->LastAnswerWasCheckCondition() ? VendorAnswer::CompletedWithError
                                                  : VendorAnswer::Completed;
  }

  int Fail(const std::string& text) {
    Log(text);
    return 1;
  }

  // Reads the pending ep0 events; false when ep0 is gone.
  bool HandleEvents() {
    usb_functionfs_event events[4];
    const ssize_t n = ::read(ep0_, events, sizeof events);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof events[0]; ++i) {
      const usb_functionfs_event& event = events[i];
      switch (event.type) {
        case FUNCTIONFS_ENABLE:
          NewSession(true);
          break;
        case FUNCTIONFS_DISABLE:
        case FUNCTIONFS_UNBIND:
        case FUNCTIONFS_SUSPEND:
          NewSession(false);
          break;
        case FUNCTIONFS_SETUP:
          AnswerSetup(event.u.setup);
          break;
        default:
          break;
      }
    }
    return true;
  }

  void AnswerSetup(const usb_ctrlrequest& setup) {
    const bool in = (setup.bRequestType & USB_DIR_IN) != 0;
    const bool classRequest = (setup.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS;
    if (classRequest && in && setup.bRequest == kGetMaxLun) {
      const std::uint8_t highestLun = 0;
      (void)!::write(ep0_, &highestLun, 1);
      return;
    }
    if (classRequest && !in && setup.bRequest == kBulkOnlyReset) {
      // The host starts over with a new command; whatever was in flight is dropped.
      NewSession(enabled_);
      (void)!::read(ep0_, nullptr, 0);
      return;
    }
    // Anything else is stalled: a transfer the wrong way round.
    if (in) {
      (void)!::read(ep0_, nullptr, 0);
    } else {
      (void)!::write(ep0_, nullptr, 0);
    }
  }

  // Ends the current session (a transfer in it is broken off) and records whether the function
  // is enabled now.
  void NewSession(bool enabled) {
    {
      std::lock_guard lock(mutex_);
      ++session_;
      enabled_ = enabled;
    }
    changed_.notify_all();
    pthread_kill(worker_, SIGUSR1);
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      ++session_;
    }
    changed_.notify_all();
    // A signal that lands just before the worker blocks is lost, so it is repeated until the
    // worker has seen the stop.
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      pthread_kill(worker_, SIGUSR1);
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  bool Current(std::uint64_t session) {
    std::lock_guard lock(mutex_);
    return session == session_ && !stop_;
  }

  void Serve() {
    for (;;) {
      std::uint64_t session = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || enabled_; });
        if (stop_) break;
        session = session_;
      }
      ServeSession(session);
    }
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // One transfer of the session; false when the transfer failed or the session has ended.
  bool Transfer(std::uint64_t session, int fd, std::uint8_t* data, std::size_t length, bool write,
                std::size_t* moved) {
    if (!Current(session)) return false;
    const ssize_t n = write ? ::write(fd, data, length) : ::read(fd, data, length);
    if (n < 0) return false;
    if (moved) *moved = static_cast<std::size_t>(n);
    return Current(session);
  }

  void ServeSession(std::uint64_t session) {
    std::vector<std::uint8_t> buffer;
    for (;;) {
      std::uint8_t wrapper[kCommandReadBytes];
      std::size_t got = 0;
      if (!Transfer(session, out_, wrapper, sizeof wrapper, false, &got)) return;
      const auto block = ParseCommandBlock(std::span<const std::uint8_t>(wrapper, got));
      if (!block) continue;  // not a command: wait for the host's reset
      const std::uint32_t length = block->transferLength;
      if (length > kLongestTransfer) return;
      // The host's data-out phase is taken whole, whatever the command turns out to use.
      buffer.assign(block->dataIn ? 0 : length, 0);
      std::size_t received = 0;
      while (received < buffer.size()) {
        std::size_t n = 0;
        if (!Transfer(session, out_, buffer.data() + received, buffer.size() - received, false,
                      &n)) {
          return;
        }
        if (n == 0) break;
        received += n;
      }
      if (block->cdb[0] == kVendorOpcode && ++vendorRequests_ == options_.unplugAt) {
        Unplug(session);
        return;
      }
      CommandReply reply =
          AnswerCommand(commands_, *block, std::span<const std::uint8_t>(buffer.data(), received));
      if (!reply.dataIn.empty() &&
          !Transfer(session, in_, reply.dataIn.data(), reply.dataIn.size(), true, nullptr)) {
        return;
      }
      if (!Transfer(session, in_, reply.status.data(), reply.status.size(), true, nullptr)) return;
    }
  }

  // Pulls the cable: the gadget is unbound from its controller by another thread (unbinding
  // waits for this function to be disabled), and this session ends unanswered.
  void Unplug(std::uint64_t session) {
    // The moment on the clock /proc/uptime shows, for whoever measures how soon the host noticed.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f",
                  static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
    std::printf("unplugged-at %s\n", seconds);
    std::fflush(stdout);
    Log("unplugging at vendor request " + std::to_string(vendorRequests_));
    std::thread([file = options_.udcFile] { WriteFile(file, "\n"); }).detach();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || session_ != session; });
  }

  Options options_;
  std::shared_ptr<sim::SimulatedPlayer> player_;
  StorageCommands commands_;
  int ep0_ = -1;
  int in_ = -1;
  int out_ = -1;
  pthread_t worker_{};
  std::uint64_t vendorRequests_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t session_ = 0;
  bool enabled_ = false;
  bool stop_ = false;
  bool stopped_ = false;
};

}  // namespace
}  // namespace kma::usb

int main(int argc, char** argv) {
  const auto options = kma::usb::ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: kma-usb-player --ffs DIR [--device sim:...] [--serial S] "
                 "[--bind UDC_FILE=UDC] [--unplug-at N]\n");
    return 2;
  }
  std::string error;
  auto player = kma::sim::OpenSimulatedPlayer(options->device, error);
  if (!player) {
    kma::usb::Log(error);
    return 1;
  }
  return kma::usb::UsbPlayer(*options, std::move(player)).Run();
}
