/*
 * Watches block disks through a libudev monitor and turns their events into volume notices. Start
 * opens the monitor and a stop descriptor, takes a first rescan and hands its notices to a thread;
 * Run delivers them, then waits for events, which the volume table converts to further notices.
 * Stop wakes and joins that thread before it releases what the thread was using. The deliver
 * callback is called on the thread alone.
 */
#include "platform/linux/udev_notice_source.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kma::platform::disks {
namespace {

// udevd's control socket: present while udevd runs.
constexpr const char* kUdevControl = "/run/udev/control";

const char* FeedName(EventFeed feed) {
  // Auto is settled at each Start: the udev feed when the control socket exists, otherwise the
  // kernel's own.
  if (feed == EventFeed::Auto)
    feed = ::access(kUdevControl, F_OK) == 0 ? EventFeed::Udev : EventFeed::Kernel;
  return feed == EventFeed::Udev ? "udev" : "kernel";
}

// Copies everything into strings, so the result outlives the device, which Run releases straight
// afterwards.
Properties PropertiesOf(udev_device* device) {
  Properties properties;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device)) {
    const char* value = udev_list_entry_get_value(entry);
    properties[udev_list_entry_get_name(entry)] = value ? value : "";
  }
  // The kernel feed carries these as properties too; udev's own may not repeat them all.
  if (const char* action = udev_device_get_action(device)) properties["ACTION"] = action;
  if (const char* devpath = udev_device_get_devpath(device)) properties["DEVPATH"] = devpath;
  return properties;
}

std::string SystemText(int err) {
  return std::generic_category().message(err);
}

}  // namespace

UdevNoticeSource::UdevNoticeSource(std::shared_ptr<VolumeTable> table, EventFeed feed)
    : table_(std::move(table)), feed_(feed) {}

UdevNoticeSource::~UdevNoticeSource() {
  Stop();
}

bool UdevNoticeSource::Start(Deliver deliver, std::string& error) {
  // A thread that ended by itself after a poll failure is still joinable, so Stop must come before
  // another Start.
  if (thread_.joinable()) {
    error = "the volume notices are already being watched";
    return false;
  }
  udev_ = udev_new();
  if (!udev_) {
    error = "cannot watch volume notices: udev is not available (" + SystemText(errno) + ")";
    return false;
  }
  const char* feed = FeedName(feed_);
  monitor_ = udev_monitor_new_from_netlink(udev_, feed);
  const bool ready =
      monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk") >= 0 &&
      udev_monitor_enable_receiving(monitor_) >= 0;
  if (!ready) {
    // The message is built before Release, whose calls may change errno.
    error = std::string("cannot watch volume notices: no ") + feed + " device events (" +
            SystemText(errno) + ")";
    Release();
    return false;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) {
    error = "cannot watch volume notices: " + SystemText(errno);
    Release();
    return false;
  }
  // The monitor receives from here on; what changed before it did shows in a rescan, so
  // nothing falls between the two.
  table_->BeginWatch();
  std::vector<VolumeNotice> pending = table_->Rescan();
  thread_ = std::thread(&UdevNoticeSource::Run, this, std::move(deliver), std::move(pending));
  return true;
}

void UdevNoticeSource::Run(Deliver deliver, std::vector<VolumeNotice> pending) {
  for (const VolumeNotice& notice : pending) deliver(notice);
  // The wait has no time limit; the second descriptor is what lets Stop end it.
  pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop request is looked at first, so device events still waiting are dropped once Stop
    // has been called.
    if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL)) return;
    // An error on the socket means the kernel dropped events when its buffer ran full.
    bool lostEvents = (fds[0].revents & POLLERR) != 0;
    // One wake-up may stand for several events, so the monitor is read until it has no more to
    // give.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const Properties properties = PropertiesOf(device);
      udev_device_unref(device);
      const auto event = DiskEventFromProperties(properties, table_->DevRoot());
      if (!event) continue;
      for (const VolumeNotice& notice : table_->Apply(*event)) deliver(notice);
    }
    // errno is still that of the receive call that ended the loop; ENOBUFS there also means lost
    // events, and only a rescan can show what they changed.
    lostEvents = lostEvents || errno == ENOBUFS;
    if (lostEvents) {
      for (const VolumeNotice& notice : table_->Rescan()) deliver(notice);
    }
  }
}

void UdevNoticeSource::Stop() {
  // The thread reads monitor_ and stopFd_, so both stay open until it is joined. Deliver must not
  // call Stop, because the thread would then join itself.
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    table_->EndWatch();
  }
  Release();
}

void UdevNoticeSource::Release() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  if (stopFd_ >= 0) ::close(stopFd_);
  // Reset so that a second Release, as when the destructor follows Stop, does nothing, and Start
  // can begin afresh.
  monitor_ = nullptr;
  udev_ = nullptr;
  stopFd_ = -1;
}

}  // namespace kma::platform::disks

namespace kma::platform {

std::unique_ptr<VolumeNoticeSource> OpenVolumeNoticeSource() {
  return std::make_unique<disks::UdevNoticeSource>(disks::ProcessVolumeTable());
}

}  // namespace kma::platform
