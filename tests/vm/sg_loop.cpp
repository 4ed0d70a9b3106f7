// kma-sg-loop: the kernel's round trip alone, as the yardstick for a whole download. Sends the
// requests of a request trace (one line each: ten CDB bytes in hex, the direction, the length,
// the time-out in seconds, the result) to a SCSI generic or disk node with SG_IO, in a plain
// loop, and prints how long they took. Writes carry a fixed pattern of bytes.
//
//   kma-sg-loop TRACE NODE

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kma-sg-loop TRACE NODE\n");
    return 2;
  }
  struct Request {
    unsigned char cdb[10];
    int direction;
    unsigned length;
    unsigned timeoutMs;
  };
  std::vector<Request> requests;
  std::ifstream trace(argv[1]);
  for (std::string line; std::getline(trace, line);) {
    std::istringstream words(line);
    Request r{};
    for (unsigned char& byte : r.cdb) {
      unsigned value = 0;
      words >> std::hex >> value;
      byte = static_cast<unsigned char>(value);
    }
    std::string direction;
    unsigned seconds = 0;
    words >> direction >> std::dec >> r.length >> seconds;
    if (!words) continue;
    r.direction = direction == "in"    ? SG_DXFER_FROM_DEV
                  : direction == "out" ? SG_DXFER_TO_DEV
                                       : SG_DXFER_NONE;
    r.timeoutMs = seconds * 1000;
    requests.push_back(r);
  }
  const int fd = ::open(argv[2], O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  // Data out is a pattern, never all ones: the simulated player stores nothing for a sector of
  // all ones, so a loop that wrote them would skip the work a download's real data costs the
  // player. Data in goes to a buffer of its own, so what a read brings never becomes a write.
  std::vector<unsigned char> out(64 * 1024, 0x5A);
  std::vector<unsigned char> in(64 * 1024);
  unsigned char sense[64];
  unsigned failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (Request& r : requests) {
    sg_io_hdr header{};
    header.interface_id = 'S';
    header.cmdp = r.cdb;
    header.cmd_len = sizeof r.cdb;
    header.sbp = sense;
    header.mx_sb_len = sizeof sense;
    header.dxfer_direction = r.direction;
    if (r.direction != SG_DXFER_NONE) {
      header.dxferp = r.direction == SG_DXFER_TO_DEV ? out.data() : in.data();
      header.dxfer_len = r.length;
    }
    header.timeout = r.timeoutMs;
    if (::ioctl(fd, SG_IO, &header) < 0 || header.status || header.host_status ||
        header.driver_status) {
      ++failed;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  std::printf("requests %zu failed %u seconds %.3f us-per-request %.0f\n", requests.size(), failed,
              seconds,
              requests.empty() ? 0.0 : seconds * 1e6 / static_cast<double>(requests.size()));
  return failed == 0 ? 0 : 1;
}
