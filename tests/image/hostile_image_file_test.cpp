// Image files that are no plain files, or larger than the download's buffer: refused before
// anything reaches the player, and never waited on.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloader/image/image_format.h"
#include "downloader/job/texts.h"
#include "tests/support/simulated_player_fixture.h"
#include "tests/support/temp_folder.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace kma {
namespace {

struct Job : test::JobOnPlayer {
  Job() : JobOnPlayer("sim:chip=0xF1") {
    job.formatFlag = 1;
    EXPECT_EQ(job.IdentifyFlash(log), 1);
    // Identifying the flash sends requests of its own. Clearing them here means an empty log at
    // the end of a test proves that DownloadImage sent nothing to the player.
    log->requests.clear();
  }
  test::TempFolder folder;
};

// A packed image of exactly `bytes` bytes.
std::vector<std::uint8_t> ImageOf(std::size_t bytes) {
  // PackImage puts the header in front of the body, so 4096 asks for a body of 3584 bytes. `bytes`
  // must be at least kImageHeaderBytes, because the unsigned subtraction would otherwise wrap to a
  // huge size.
  return PackImage(std::vector<std::uint8_t>(bytes - kImageHeaderBytes, 0x5A));
}

TEST(HostileImageFile, OneBufferIsTakenAndOneByteMoreIsRefused) {
  struct Case {
    const char* name;
    std::size_t bytes;
    bool refused;
  };
  const Case cases[] = {
      {"the buffer's size", kImageBufferBytes, false},
      {"one byte more", kImageBufferBytes + 1, true},
      {"a sector more", kImageBufferBytes + 512, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job f;
    std::vector<std::uint8_t> file = ImageOf(kImageBufferBytes);
    // The added bytes are zeros, which leave the body's byte sum and so the stored checksum valid.
    // Only the size can be the reason for a refusal.
    file.resize(c.bytes, 0);
    const std::string path = f.folder.Write("big.uit", file);
    const int result = f.job.DownloadImage(10, 0, path.c_str(), false, false);
    if (c.refused) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileSizeError});
      EXPECT_TRUE(f.log->requests.empty());
    } else {
      // A file that just fits need not succeed here: it must only draw no size error and get as
      // far as sending requests.
      EXPECT_EQ(std::count(f.messages.begin(), f.messages.end(), texts::kFileSizeError), 0);
      EXPECT_FALSE(f.log->requests.empty());
    }
  }
}

// A file that ends inside its 512-byte header is no image, even when it begins with the key;
// a whole header with an empty body is one.
TEST(HostileImageFile, AFileShorterThanItsHeaderIsRefused) {
  // An empty body sums to 0, so this is a complete 512-byte header with a checksum of 0. Each case
  // below is a prefix of it and may not ask for more bytes than it has.
  const std::vector<std::uint8_t> header = PackImage({});
  struct Case {
    const char* name;
    std::size_t bytes;
    int result;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"the key alone", kImageKeyBytes, 0, {texts::kFileHeaderError}},
      {"one byte short of the header", kImageHeaderBytes - 1, 0, {texts::kFileHeaderError}},
      {"the whole header, no body", kImageHeaderBytes, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job f;
    const std::vector<std::uint8_t> file(header.begin(),
                                         header.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    const std::string path = f.folder.Write("short.uit", file);
    EXPECT_EQ(f.job.DownloadImage(10, 0, path.c_str(), false, false), c.result);
    EXPECT_EQ(f.messages, c.messages);
    if (c.result == 0) {
      EXPECT_TRUE(f.log->requests.empty());
    }
  }
}

#if !defined(_WIN32)
// Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does so
// here, so a download that waited would hang the test instead of failing it.
TEST(HostileImageFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  Job f;
  const std::string path = (f.folder.Path() / "fifo.uit").string();
  // This must stop the test on failure: a path that does not exist gives the same open error, so
  // the checks below would pass without any FIFO.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(f.job.DownloadImage(10, 0, path.c_str(), false, false), 0);
  EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileOpenError});
  EXPECT_TRUE(f.log->requests.empty());
}

// The test for a plain file has to judge what the link points to, not the link itself.
TEST(HostileImageFile, ALinkToAPlainFileIsFollowed) {
  Job f;
  const std::string target = f.folder.Write("real.uit", ImageOf(4096));
  const std::string link = (f.folder.Path() / "link.uit").string();
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(f.job.DownloadImage(10, 0, link.c_str(), false, false), 1);
  EXPECT_TRUE(f.messages.empty());
}
#endif

}  // namespace
}  // namespace kma
