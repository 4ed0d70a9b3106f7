#pragma once
// The system calls of the SG_IO back end, caught at link time (-Wl,--wrap=open,...): opening
// the fake disk's path gives a real descriptor (of /dev/null, or of any file a test names), and
// every ioctl on it is answered here from a script instead of by the kernel. Other paths and
// descriptors go to the real calls, so the test program itself runs as usual.

#include <scsi/sg.h>

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace kma::test {

// How one SG_IO request ends.
struct SgAnswer {
  int error = 0;  // errno of a refused ioctl; 0: the ioctl succeeds
  std::uint16_t hostStatus = 0;
  std::uint16_t driverStatus = 0;
  std::uint8_t scsiStatus = 0;
  std::vector<std::uint8_t> sense{};
  int resid = 0;
  std::vector<std::uint8_t> data{};  // what a read brings into the buffer
};

// What reached the device: the header as sent, and copies of what its pointers pointed at then.
struct SeenRequest {
  sg_io_hdr header{};
  std::vector<std::uint8_t> cdb;
  std::vector<std::uint8_t> outData;
};

struct FakeKernel {
  std::string diskPath;                   // the path that opens the fake disk
  std::string genericPath;                // the path that opens its SCSI generic node, if any
  int genericOpenError = 0;               // errno opening genericPath fails with
  std::string backingPath = "/dev/null";  // what the descriptor really is
  int openError = 0;                      // errno opening diskPath fails with
  int versionError = 0;                   // errno SG_GET_VERSION_NUM fails with
  int sgVersion = 30527;
  bool rawIo = true;     // whether capget reports CAP_SYS_RAWIO
  unsigned euid = 1000;  // what geteuid reports

  std::deque<SgAnswer> answers;  // one per SG_IO; an empty script answers "all good"

  std::vector<std::string> openedPaths;
  std::vector<int> openFlags;
  std::set<int> openFds;  // fake-disk descriptors not closed yet
  std::vector<SeenRequest> seen;
  int closes = 0;
};

// The one script the wrapped calls read; Reset starts it afresh and turns the fakes on.
FakeKernel& Fake();
void ResetFake(const std::string& diskPath);
void DisableFake();

}  // namespace kma::test
