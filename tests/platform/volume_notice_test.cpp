// Volume notices from the udev monitor, with real device events: loop devices made and removed
// through /dev/loop-control. Where the machine does not allow that, the tests say why and skip.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/udev_notice_source.h"
#include "tests/platform/fake_sysfs.h"

namespace kma::platform {

void PrintTo(const VolumeNotice& n, std::ostream* os) {
  *os << VolumeEventName(n.event) << " 0x" << std::hex << n.unitMask;
}

namespace disks {
namespace {

using namespace std::chrono_literals;

// How long a device event may take to come through; the wait ends as soon as it does.
constexpr auto kEventTimeLimit = 10s;

// Notices as the source delivers them, on its own thread.
class NoticeInbox {
 public:
  VolumeNoticeSource::Deliver Deliver() {
    return [this](const VolumeNotice& notice) {
      std::lock_guard lock(mutex_);
      notices_.push_back(notice);
      arrived_.notify_all();
    };
  }

  // The first notice since the last one taken that `match` accepts; nothing when none came
  // within the time limit.
  std::optional<VolumeNotice> WaitFor(const std::function<bool(const VolumeNotice&)>& match) {
    std::unique_lock lock(mutex_);
    std::optional<VolumeNotice> found;
    arrived_.wait_for(lock, kEventTimeLimit, [&] {
      for (; taken_ < notices_.size(); ++taken_) {
        if (match(notices_[taken_])) {
          found = notices_[taken_++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<VolumeNotice> WaitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, kEventTimeLimit, [&] { return notices_.size() >= count; });
    return notices_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<VolumeNotice> notices_;
  std::size_t taken_ = 0;
};

// ---- With the fake tree: what the source announces when it starts ------------------------

class NoticeSourceTest : public ::testing::Test {
 protected:
  void StartOrSkip() {
    std::string error;
    if (!source_.Start(inbox_.Deliver(), error)) GTEST_SKIP() << error;
  }

  test::FakeSysfs tree_{"notices"};
  std::shared_ptr<VolumeTable> table_ = std::make_shared<VolumeTable>(tree_.Options());
  UdevNoticeSource source_{table_, EventFeed::Kernel};
  NoticeInbox inbox_;
};

TEST_F(NoticeSourceTest, ChangesBeforeTheStartAreAnnouncedFirst) {
  tree_.Unplug("sdb");
  tree_.Plug("sdd", true, 4096, 40);
  StartOrSkip();
  const std::vector<VolumeNotice> notices = inbox_.WaitForCount(2);
  EXPECT_EQ(notices, (std::vector<VolumeNotice>{{VolumeEvent::Removal, UnitMaskOf('G')},
                                                {VolumeEvent::Arrival, UnitMaskOf('G')}}));
  EXPECT_EQ(table_->DevicePath('G'), tree_.Node("sdd"));
}

TEST_F(NoticeSourceTest, StartsOnceStopsAndStartsAgain) {
  StartOrSkip();
  std::string error;
  EXPECT_FALSE(source_.Start(inbox_.Deliver(), error));
  EXPECT_THAT(error, ::testing::HasSubstr("already"));
  source_.Stop();
  source_.Stop();
  tree_.Unplug("sdc");
  EXPECT_TRUE(source_.Start(inbox_.Deliver(), error)) << error;
  EXPECT_EQ(inbox_.WaitForCount(1),
            (std::vector<VolumeNotice>{{VolumeEvent::Removal, UnitMaskOf('F')}}));
}

TEST_F(NoticeSourceTest, WhileItRunsQueriesTrustTheTable) {
  StartOrSkip();
  tree_.Unplug("sdc");  // in the fake tree only: no event will come
  EXPECT_EQ(table_->DevicePath('F'), tree_.Node("sdc"));
  source_.Stop();
  EXPECT_EQ(table_->DevicePath('F'), "");  // unwatched again: rescanned
}

// ---- Real device events ---------------------------------------------------------------------

// Loop devices of the test's own, numbered from here up so that they do not meet the system's.
constexpr int kFirstLoopNumber = 200;

class LoopDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control_ < 0) {
      GTEST_SKIP() << "loop devices cannot be made here: /dev/loop-control: "
                   << std::strerror(errno);
    }
    // Loop devices are virtual disks, which the system's table leaves out.
    table_ = std::make_shared<VolumeTable>(VolumeTableOptions{.virtualDisks = true});
    source_ = std::make_unique<UdevNoticeSource>(table_);
    std::string error;
    if (!source_->Start(inbox_.Deliver(), error)) GTEST_SKIP() << error;
  }

  void TearDown() override {
    source_.reset();
    for (int number : made_) {
      EXPECT_EQ(::ioctl(control_, LOOP_CTL_REMOVE, number), 0)
          << "loop" << number << " left behind: " << std::strerror(errno);
    }
    if (control_ >= 0) ::close(control_);
  }

  // Makes a new loop device and returns its number; -1 when none could be made.
  int MakeLoop() {
    for (int number = kFirstLoopNumber; number < kFirstLoopNumber + 100; ++number) {
      const int made = ::ioctl(control_, LOOP_CTL_ADD, number);
      if (made >= 0) {
        made_.push_back(made);
        return made;
      }
      if (errno != EEXIST) break;
    }
    ADD_FAILURE() << "no loop device made: " << std::strerror(errno);
    return -1;
  }

  void RemoveLoop(int number) {
    ASSERT_EQ(::ioctl(control_, LOOP_CTL_REMOVE, number), 0) << std::strerror(errno);
    std::erase(made_, number);
  }

  // Waits for the arrival of the disk at `node`; the letter it came with.
  std::optional<char> WaitForArrival(const std::string& node) {
    std::optional<char> letter;
    const auto notice = inbox_.WaitFor([&](const VolumeNotice& n) {
      if (n.event != VolumeEvent::Arrival) return false;
      for (char l = 'A'; l <= 'Z'; ++l) {
        if ((n.unitMask & UnitMaskOf(l)) && table_->DevicePath(l) == node) {
          letter = l;
          return true;
        }
      }
      return false;
    });
    return notice ? letter : std::nullopt;
  }

  int control_ = -1;
  std::vector<int> made_;
  std::shared_ptr<VolumeTable> table_;
  std::unique_ptr<UdevNoticeSource> source_;
  NoticeInbox inbox_;
};

TEST_F(LoopDeviceTest, NewDiskArrivesWithItsLetterAndLeavesWithIt) {
  const int number = MakeLoop();
  ASSERT_GE(number, 0);
  const std::string node = "/dev/loop" + std::to_string(number);

  const auto letter = WaitForArrival(node);
  ASSERT_TRUE(letter) << "no arrival notice for " << node;
  EXPECT_GE(*letter, 'C');
  EXPECT_EQ(table_->TypeOf(*letter), DriveType::Fixed);
  DiskSpace space;
  std::string reason;
  EXPECT_FALSE(table_->QueryFreeSpace(*letter, space, reason));  // nothing attached yet
  EXPECT_THAT(reason, ::testing::HasSubstr("no medium"));

  RemoveLoop(number);
  const auto removal = inbox_.WaitFor([&](const VolumeNotice& n) {
    return n.event == VolumeEvent::Removal && n.unitMask == UnitMaskOf(*letter);
  });
  EXPECT_TRUE(removal) << "no removal notice for " << *letter << ":";
  EXPECT_NE(table_->DevicePath(*letter), node);
}

TEST_F(LoopDeviceTest, TwoDisksTwoLetters) {
  const int first = MakeLoop();
  const int second = MakeLoop();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const auto firstLetter = WaitForArrival("/dev/loop" + std::to_string(first));
  const auto secondLetter = WaitForArrival("/dev/loop" + std::to_string(second));
  ASSERT_TRUE(firstLetter);
  ASSERT_TRUE(secondLetter);
  EXPECT_NE(*firstLetter, *secondLetter);
}

TEST_F(LoopDeviceTest, DiskWithAMediumAnswersTheFreeSpaceQuery) {
  const int number = MakeLoop();
  ASSERT_GE(number, 0);
  const std::string node = "/dev/loop" + std::to_string(number);
  const auto letter = WaitForArrival(node);
  ASSERT_TRUE(letter);

  constexpr off_t kImageBytes = 1 << 20;
  char image[] = "/tmp/kma-loop-image-XXXXXX";
  const int file = ::mkstemp(image);
  ASSERT_GE(file, 0);
  ::unlink(image);
  ASSERT_EQ(::ftruncate(file, kImageBytes), 0);
  const int loop = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(loop, 0) << std::strerror(errno);
  ASSERT_EQ(::ioctl(loop, LOOP_SET_FD, file), 0) << std::strerror(errno);

  DiskSpace space;
  std::string reason;
  EXPECT_TRUE(table_->QueryFreeSpace(*letter, space, reason)) << reason;
  EXPECT_EQ(space.totalBytes, static_cast<std::uint64_t>(kImageBytes));

  EXPECT_EQ(::ioctl(loop, LOOP_CLR_FD, 0), 0) << std::strerror(errno);
  ::close(loop);
  ::close(file);
}

}  // namespace
}  // namespace disks
}  // namespace kma::platform
