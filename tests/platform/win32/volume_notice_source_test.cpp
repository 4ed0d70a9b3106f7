// The window that receives volume broadcasts: notices sent to it, or broadcast to every
// top-level window, come out of the source on its own thread; stopping takes the window away.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <dbt.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/window_notice_source.h"

namespace kma::platform::win32 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr UnitMask kG = 1u << 6;
constexpr UnitMask kK = 1u << 10;

// Keeps what the source delivers, and on which thread.
class Collector {
 public:
  // The returned function refers back to this collector instead of copying it, so what it stores
  // is what Notices() and Threads() later return.
  VolumeNoticeSource::Deliver Deliver() {
    return [this](const VolumeNotice& notice) {
      // The source calls this on its window's thread while the test reads from its own. Both
      // vectors grow under one lock, so entry i of threads_ belongs to entry i of notices_.
      std::lock_guard lock(mutex_);
      notices_.push_back(notice);
      threads_.push_back(GetCurrentThreadId());
    };
  }
  // Returns a copy made under the lock, so a matcher can walk it while deliveries go on.
  std::vector<VolumeNotice> Notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::vector<DWORD> Threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::vector<VolumeNotice> notices_;
  std::vector<DWORD> threads_;
};

// With another `deviceType` the layout and mask stay those of a volume, so only the type field can
// make the source pass over it.
DEV_BROADCAST_VOLUME Volume(UnitMask mask, DWORD deviceType = DBT_DEVTYP_VOLUME) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = deviceType;
  volume.dbcv_unitmask = mask;
  return volume;
}

// SendMessage waits until the window's thread has handled the message, so whatever it
// delivers has been delivered when this returns.
LRESULT Send(HWND window, WPARAM event, const DEV_BROADCAST_VOLUME* volume) {
  // The message carries just the pointer. The caller's structure may live on the stack because the
  // call does not return before the message is handled.
  return SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(volume));
}

TEST(WindowNoticeSourceTest, VolumeArrivalsAndRemovalsSentToTheWindowAreDelivered) {
  WindowNoticeSource source;
  Collector collector;
  std::string error;
  ASSERT_TRUE(source.Start(collector.Deliver(), error)) << error;
  const HWND window = source.Window();
  ASSERT_NE(window, nullptr);
  // Hidden, and top-level: broadcasts reach only top-level windows.
  EXPECT_FALSE(IsWindowVisible(window));
  // GA_PARENT gives the desktop window for a top-level window; for a child window it would give
  // the parent.
  EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());

  const auto arrivalG = Volume(kG);
  const auto removalK = Volume(kK);
  const auto port = Volume(kG, DBT_DEVTYP_PORT);
  EXPECT_EQ(Send(window, DBT_DEVICEARRIVAL, &arrivalG), TRUE);
  EXPECT_EQ(Send(window, DBT_DEVICEQUERYREMOVE, &arrivalG), TRUE);  // never refused
  EXPECT_EQ(Send(window, DBT_DEVICEREMOVEPENDING, &removalK), TRUE);
  // This event and the null arrival below come without a structure, so the window must cope with a
  // null pointer and still answer TRUE.
  EXPECT_EQ(Send(window, DBT_DEVNODES_CHANGED, nullptr), TRUE);
  EXPECT_EQ(Send(window, DBT_DEVICEARRIVAL, &port), TRUE);
  EXPECT_EQ(Send(window, DBT_DEVICEARRIVAL, nullptr), TRUE);
  EXPECT_EQ(Send(window, DBT_DEVICEREMOVECOMPLETE, &removalK), TRUE);

  // Of the seven messages only the first and the last become notices, in the order sent.
  EXPECT_THAT(collector.Notices(), ElementsAre(VolumeNotice{VolumeEvent::Arrival, kG},
                                               VolumeNotice{VolumeEvent::Removal, kK}));
  const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
  EXPECT_NE(windowThread, GetCurrentThreadId());
  // Both deliveries ran on the thread that owns the window, which the check above shows is not the
  // test's.
  EXPECT_THAT(collector.Threads(), ElementsAre(windowThread, windowThread));
  source.Stop();
}

TEST(WindowNoticeSourceTest, ABroadcastToAllTopLevelWindowsReachesEverySource) {
  WindowNoticeSource first;
  WindowNoticeSource second;
  Collector firstNotices;
  Collector secondNotices;
  std::string error;
  ASSERT_TRUE(first.Start(firstNotices.Deliver(), error)) << error;
  ASSERT_TRUE(second.Start(secondNotices.Deliver(), error)) << error;

  // As the system announces a volume: to every top-level window, waiting for each.
  const auto arrival = Volume(kK);
  DWORD_PTR result = 0;
  // Zero means the call itself failed. With HWND_BROADCAST a timeout of a single window is not
  // reported, so only the collectors below show that both sources were reached. The 10000 ms limit
  // applies to each window in turn.
  ASSERT_NE(
      SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                          reinterpret_cast<LPARAM>(&arrival), SMTO_ABORTIFHUNG, 10000, &result),
      0)
      << GetLastError();
  EXPECT_THAT(firstNotices.Notices(), ElementsAre(VolumeNotice{VolumeEvent::Arrival, kK}));
  EXPECT_THAT(secondNotices.Notices(), ElementsAre(VolumeNotice{VolumeEvent::Arrival, kK}));
}

TEST(WindowNoticeSourceTest, StopTakesTheWindowAwayAndTheSourceCanStartAgain) {
  WindowNoticeSource source;
  Collector collector;
  std::string error;
  source.Stop();  // before Start: nothing
  ASSERT_TRUE(source.Start(collector.Deliver(), error)) << error;
  // Taken before Stop(), because Window() returns null afterwards and the old handle is still
  // needed for the checks below.
  const HWND window = source.Window();
  source.Stop();
  // A repeated Stop() must do nothing.
  source.Stop();
  EXPECT_EQ(source.Window(), nullptr);
  EXPECT_FALSE(IsWindow(window));
  const auto arrival = Volume(kG);
  // The handle no longer names a window, so the send fails without reaching the collector.
  Send(window, DBT_DEVICEARRIVAL, &arrival);
  EXPECT_THAT(collector.Notices(), IsEmpty());

  // A fresh collector tells the two runs apart: the second must use the function given to the
  // second Start() and leave the first one alone.
  Collector again;
  ASSERT_TRUE(source.Start(again.Deliver(), error)) << error;
  ASSERT_NE(source.Window(), nullptr);
  // The event code alone makes this a removal; the structure holds only the mask, so the one named
  // `arrival` serves here too.
  Send(source.Window(), DBT_DEVICEREMOVECOMPLETE, &arrival);
  EXPECT_THAT(again.Notices(), ElementsAre(VolumeNotice{VolumeEvent::Removal, kG}));
  EXPECT_THAT(collector.Notices(), IsEmpty());
}

TEST(WindowNoticeSourceTest, ASecondStartIsRefusedAndTheFirstKeepsRunning) {
  WindowNoticeSource source;
  Collector collector;
  Collector other;
  std::string error;
  ASSERT_TRUE(source.Start(collector.Deliver(), error)) << error;
  const HWND window = source.Window();
  // The refused call must leave both the window and the delivery function of the first Start() in
  // place, which the message sent below confirms.
  EXPECT_FALSE(source.Start(other.Deliver(), error));
  EXPECT_EQ(error, "the volume notice source already runs");
  EXPECT_EQ(source.Window(), window);
  const auto arrival = Volume(kG);
  Send(window, DBT_DEVICEARRIVAL, &arrival);
  EXPECT_THAT(collector.Notices(), ElementsAre(VolumeNotice{VolumeEvent::Arrival, kG}));
  EXPECT_THAT(other.Notices(), IsEmpty());
}

TEST(WindowNoticeSourceTest, TheSystemSourceStopsWhenDestroyed) {
  auto source = OpenVolumeNoticeSource();
  Collector collector;
  std::string error;
  ASSERT_TRUE(source->Start(collector.Deliver(), error)) << error;
  // The source is held through its general interface, which is cast down here to reach Window().
  // This pointer does not own the source, so the handle is copied out before the reset.
  const auto* windowSource = dynamic_cast<WindowNoticeSource*>(source.get());
  ASSERT_NE(windowSource, nullptr);
  const HWND window = windowSource->Window();
  // Shows the window existed, so that its absence after the reset is due to the destruction.
  ASSERT_TRUE(IsWindow(window));
  // No Stop() comes first: destroying the source has to remove the window before it returns, since
  // the next line checks at once.
  source.reset();
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace kma::platform::win32
