#pragma once
// Volume notices from udev: a monitor on block disks whose add and remove events go through the
// letter table and come out as arrival and removal notices with that letter's bit.

#include <memory>
#include <thread>

#include "platform/linux/volume_table.h"
#include "platform/volumes.h"

struct udev;
struct udev_monitor;

namespace kma::platform::disks {

// Where the device events come from.
enum class EventFeed : std::uint8_t {
  Auto,    // udev when udevd runs, the kernel otherwise
  Kernel,  // straight from the kernel, before udev has set up the node
  Udev,    // after udevd has handled the device (node permissions in place)
};

class UdevNoticeSource final : public VolumeNoticeSource {
 public:
  explicit UdevNoticeSource(std::shared_ptr<VolumeTable> table, EventFeed feed = EventFeed::Auto);
  ~UdevNoticeSource() override;
  UdevNoticeSource(const UdevNoticeSource&) = delete;
  UdevNoticeSource& operator=(const UdevNoticeSource&) = delete;

  bool Start(Deliver deliver, std::string& error) override;
  void Stop() override;

 private:
  void Run(Deliver deliver, std::vector<VolumeNotice> pending);
  void Release();

  std::shared_ptr<VolumeTable> table_;
  EventFeed feed_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int stopFd_ = -1;  // an eventfd that tells the thread to end
  std::thread thread_;
};

}  // namespace kma::platform::disks
