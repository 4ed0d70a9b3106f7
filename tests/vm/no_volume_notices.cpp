// The guest's kmaflash is linked statically, and libudev comes as a shared library only: in the
// guest the station watches no system notices and says so; every other command is the same.

#include "platform/volumes.h"

namespace kma::platform {
namespace {

class NoVolumeNotices final : public VolumeNoticeSource {
 public:
  bool Start(Deliver, std::string& error) override {
    error = "this build of kmaflash watches no disk notices (linked without libudev)";
    return false;
  }
  void Stop() override {}
};

}  // namespace

std::unique_ptr<VolumeNoticeSource> OpenVolumeNoticeSource() {
  return std::make_unique<NoVolumeNotices>();
}

}  // namespace kma::platform
