/*
 * Runs RemoveDevicesByHardwareId against in-memory doubles and checks which devices it removes,
 * which lines it prints and how it copes with unreadable properties and failed allocations. Each
 * test fills the fake device list, calls Run with two ID prefixes, then inspects the captured
 * output, the messages, the requested buffer sizes and the removed indices. Devices are known by
 * their position in the list, and the fake keeps removed devices in place, so indices stay valid
 * through a whole walk.
 */
#include "remover/device_removal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/remover/fake_system.h"

namespace kma::remover {
namespace {

using ::testing::ElementsAre;
using testing::FakeDevice;
using ::testing::IsEmpty;
using testing::MultiString;

// Joins the doubles and the three callbacks into one RemoverSystem. The callbacks capture this and
// write into the members above system_, so those members are declared first. Inside this
// namespace, testing:: means the doubles' namespace, while ::testing:: is GoogleTest.
class DeviceRemovalTest : public ::testing::Test {
 protected:
  // Returns null for the first failingAllocations requests, then real buffers.
  void FailAllocations(int count) { failingAllocations_ = count; }

  void Run(std::string_view first, std::string_view second) {
    RemoveDevicesByHardwareId(system_, first, second);
  }

  // The reference points into a vector, so the next AddDevice may invalidate it. Set fields on it
  // at once, as in AddDevice(...).failure = ....
  FakeDevice& AddDevice(std::vector<std::u16string> ids) {
    devices_.devices.push_back(testing::DeviceWithProperty(MultiString(ids)));
    return devices_.devices.back();
  }

  testing::Journal journal_;
  testing::FakeWindowsDirectory windowsDirectory_;
  testing::FakeProfile profile_{journal_};
  testing::FakeDeviceManager devices_{journal_};
  testing::FakeRegistry registry_{journal_};
  std::string output_;
  std::vector<std::string> messages_;
  std::vector<std::size_t> allocationSizes_;
  int failingAllocations_ = 0;
  // Runs inside the allocator after a failure has been counted, which lets a test alter a device
  // between a failed try and whatever the code does next.
  std::function<void()> afterFailedAllocation_;
  RemoverSystem system_{windowsDirectory_,
                        profile_,
                        devices_,
                        registry_,
                        [this](std::string_view text) { output_ += text; },
                        [this](std::string_view text) { messages_.emplace_back(text); },
                        [this](std::size_t size) -> std::unique_ptr<std::byte[]> {
                          // Recorded before the outcome is decided, so failed requests appear in
                          // allocationSizes_ too.
                          allocationSizes_.push_back(size);
                          if (failingAllocations_ != 0) {
                            --failingAllocations_;
                            if (afterFailedAllocation_) {
                              afterFailedAllocation_();
                            }
                            return nullptr;
                          }
                          return AllocateZeroed(size);
                        }};
};

// An empty prefix matches no ID, so the walk goes through all IDs of both devices and prints each
// one.
TEST_F(DeviceRemovalTest, EmptyPrefixesListEveryIdAndRemoveNothing) {
  AddDevice({u"USB\\VID_0A11&PID_2700&REV_0100", u"USB\\VID_0A11&PID_2700"});
  AddDevice({u"ROOT\\WINE"});

  Run("", "");

  EXPECT_EQ(output_,
            "Compare device ID: [USB\\VID_0A11&PID_2700&REV_0100]\n"
            "Compare device ID: [USB\\VID_0A11&PID_2700]\n"
            "Compare device ID: [ROOT\\WINE]\n");
  EXPECT_THAT(devices_.removed, IsEmpty());
  EXPECT_THAT(messages_, IsEmpty());
}

TEST_F(DeviceRemovalTest, EitherPrefixMatchesInEitherLetterCase) {
  AddDevice({u"USB\\VID_0A11&PID_2700&REV_0100"});  // first prefix, written in lower case
  AddDevice({u"USB\\VID_0A11&PID_2701"});           // neighbour of the first prefix
  AddDevice({u"kma\\player_b"});                    // second prefix, written in upper case
  AddDevice({u"KMA\\PLAYE"});                       // shorter than the second prefix

  Run("usb\\vid_0a11&pid_2700", "KMA\\PLAYER_");

  // Device 1 differs from the first prefix only in its last digit, and device 3 lacks the final
  // \"R_\" of the second prefix, so just 0 and 2 go.
  EXPECT_THAT(devices_.removed, ElementsAre(0u, 2u));
}

// The second ID matches, is printed and ends the work on device 0. Its third ID would match as
// well, but it is neither printed nor allowed to cause a second removal, and the walk goes on with
// device 1.
TEST_F(DeviceRemovalTest, DeviceMatchingManyTimesIsRemovedOnceAndItsLinesStop) {
  AddDevice({u"USB\\OTHER", u"KMA\\PLAYER_B", u"USB\\VID_0A11&PID_2700", u"USB\\LAST"});
  AddDevice({u"USB\\AFTER"});

  Run("USB\\VID_0A11", "KMA\\PLAYER");

  EXPECT_EQ(output_,
            "Compare device ID: [USB\\OTHER]\n"
            "Compare device ID: [KMA\\PLAYER_B]\n"
            "Compare device ID: [USB\\AFTER]\n");
  EXPECT_THAT(devices_.removed, ElementsAre(0u));
}

TEST_F(DeviceRemovalTest, DevicesWhosePropertyCannotBeReadArePassedOver) {
  AddDevice({u"USB\\VID_0A11&PID_2700"}).failure = platform::PropertyRead::NoSuchProperty;
  AddDevice({u"USB\\VID_0A11&PID_2700"}).failure = platform::PropertyRead::Failed;
  // The size query reports 46 bytes. By the time a buffer of that size is offered the property has
  // 54, so the read fails and the device is skipped without a message.
  AddDevice({u"USB\\VID_0A11&PID_2700"}).growsBeforeRead = 8;  // read reports too small
  AddDevice({u"USB\\VID_0A11&PID_2700"});

  Run("USB\\VID_0A11", "");

  EXPECT_EQ(output_, "Compare device ID: [USB\\VID_0A11&PID_2700]\n");
  EXPECT_THAT(devices_.removed, ElementsAre(3u));
  EXPECT_THAT(messages_, IsEmpty());
}

TEST_F(DeviceRemovalTest, ARefusedRemovalDoesNotStopTheWalk) {
  AddDevice({u"USB\\VID_0A11&PID_2700"}).refusesRemoval = true;
  AddDevice({u"USB\\VID_0A11&PID_2700"});
  AddDevice({u"USB\\VID_0A11&PID_2700"});

  Run("USB\\VID_0A11", "");

  // The fake writes the journal entry before it refuses, so device 0 appears here although it was
  // not removed.
  EXPECT_THAT(journal_,
              ElementsAre("list devices", "remove device 0", "remove device 1", "remove device 2"));
  EXPECT_EQ(devices_.listsAlive, 0);
}

// A null list, unlike an empty one, means the devices could not be enumerated at all; the run must
// end quietly without using it.
TEST_F(DeviceRemovalTest, NoDeviceListChangesNothingAndShowsNothing) {
  AddDevice({u"USB\\VID_0A11&PID_2700"});
  devices_.listAvailable = false;

  Run("USB\\VID_0A11", "");

  EXPECT_EQ(output_, "");
  EXPECT_THAT(messages_, IsEmpty());
  EXPECT_THAT(devices_.removed, IsEmpty());
}

TEST_F(DeviceRemovalTest, BufferHasTheReportedSizeAndIsReleasedPerDevice) {
  AddDevice({u"A"});
  AddDevice({u"LONGER\\ID"});

  Run("", "");

  // Two bytes per UTF-16 unit, counting the text's terminator and the list's: \"A\" takes (1 + 2)
  // * 2 = 6 and \"LONGER\\ID\" takes (9 + 2) * 2 = 22.
  EXPECT_THAT(allocationSizes_, ElementsAre(6u, 22u));
  EXPECT_THAT(devices_.bufferSizesOffered, ElementsAre(6u, 22u));
  EXPECT_EQ(devices_.listsAlive, 0);
  EXPECT_EQ(devices_.listsCreated, 1);
}

TEST_F(DeviceRemovalTest, UnterminatedPropertyIsReadOnlyWithinItsSize) {
  // The explicit length of 27 units (5 + 1 + 21) keeps the embedded zero and leaves out any
  // terminator after the second ID. That ID must still be read in full, ending where the property
  // ends.
  devices_.devices.push_back(testing::DeviceWithProperty(
      testing::RawUtf16(std::u16string(u"USB\\X\0USB\\VID_0A11&PID_2700", 27))));

  Run("USB\\VID_0A11&PID_2700", "");

  EXPECT_EQ(output_,
            "Compare device ID: [USB\\X]\n"
            "Compare device ID: [USB\\VID_0A11&PID_2700]\n");
  EXPECT_THAT(devices_.removed, ElementsAre(0u));
}

// failures is the number of allocations that fail in a row, counted across both devices, and
// messages is how many error texts that must produce.
struct AllocationCase {
  const char* name;
  int failures;
  std::size_t messages;
  bool firstDeviceRemoved;
};

class AllocationFailureTest : public DeviceRemovalTest,
                              public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(AllocationFailureTest, EachFailureShowsErrorAndTheDeviceIsPassedOverAfterAFewTries) {
  const AllocationCase& c = GetParam();
  AddDevice({u"USB\\VID_0A11&PID_2700"});
  AddDevice({u"USB\\VID_0A11&PID_2700"});
  FailAllocations(c.failures);

  Run("USB\\VID_0A11", "");

  EXPECT_EQ(messages_, std::vector<std::string>(c.messages, std::string(ALLOCATION_ERROR_TEXT)));
  std::vector<std::size_t> removed;
  if (c.firstDeviceRemoved) {
    removed.push_back(0);
  }
  // The first device uses up at most ALLOCATION_ATTEMPTS failures. The second is lost only if
  // enough remain to fail all of its tries too, which takes twice that number.
  if (c.failures < 2 * ALLOCATION_ATTEMPTS) {
    removed.push_back(1);
  }
  EXPECT_EQ(devices_.removed, removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllocationFailureTest,
    ::testing::Values(
        AllocationCase{"None", 0, 0, true}, AllocationCase{"Once", 1, 1, true},
        AllocationCase{"AllButTheLastTry", ALLOCATION_ATTEMPTS - 1, ALLOCATION_ATTEMPTS - 1, true},
        AllocationCase{"EveryTry", ALLOCATION_ATTEMPTS, ALLOCATION_ATTEMPTS, false},
        // Memory stays short for longer than both devices try: each is passed over after its tries.
        AllocationCase{"ManyMore", 50, 2 * ALLOCATION_ATTEMPTS, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The hook lengthens the ID after the first try fails. The second request must be for 64 bytes,
// (30 + 2) * 2, instead of the earlier 46, which shows that the size is not carried over between
// tries.
TEST_F(DeviceRemovalTest, SizeIsAskedAgainAfterAFailedAllocation) {
  AddDevice({u"USB\\VID_0A11&PID_2700"});
  FailAllocations(1);
  afterFailedAllocation_ = [this] {
    devices_.devices[0].hardwareIds = MultiString({u"USB\\VID_0A11&PID_2700&REV_0100"});
  };

  Run("USB\\VID_0A11", "");

  EXPECT_THAT(allocationSizes_, ElementsAre(46u, 64u));
  EXPECT_THAT(messages_, ElementsAre("error"));
  EXPECT_EQ(output_, "Compare device ID: [USB\\VID_0A11&PID_2700&REV_0100]\n");
  EXPECT_THAT(devices_.removed, ElementsAre(0u));
}

TEST_F(DeviceRemovalTest, DeviceLosingItsIdsAfterAFailedAllocationIsPassedOver) {
  AddDevice({u"USB\\VID_0A11&PID_2700"});
  AddDevice({u"USB\\VID_0A11&PID_2700"});
  FailAllocations(1);
  afterFailedAllocation_ = [this] {
    devices_.devices[0].failure = platform::PropertyRead::NoSuchProperty;
  };

  Run("USB\\VID_0A11", "");

  // The second 46 belongs to device 1. Device 0 reports no property when asked again, so no
  // further buffer is requested for it.
  EXPECT_THAT(allocationSizes_, ElementsAre(46u, 46u));
  EXPECT_THAT(messages_, ElementsAre("error"));
  EXPECT_THAT(devices_.removed, ElementsAre(1u));
}

}  // namespace
}  // namespace kma::remover
