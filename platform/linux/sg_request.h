#pragma once
// One SG_IO request as plain data: the header that goes to the kernel, and what its answer
// means. No system call here; sg_device.cpp sends what these functions build.

#include <scsi/sg.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/scsi_device.h"
#include "platform/scsi_status.h"

namespace kma::platform::sg {

// Room for the sense data of any device (fixed format needs 18 bytes, descriptor format more).
inline constexpr std::size_t kSenseBytes = 64;

// The sg driver counts time-outs in milliseconds.
inline constexpr std::uint32_t kMillisecondsPerSecond = 1000;

// The first driver version that takes sg_io_hdr requests (3.0.0).
inline constexpr int kFirstSgIoVersion = 30000;

// The header for `request`. `cdb` (10 bytes) and `sense` (kSenseBytes) belong to the caller and
// must outlive the call; the kernel reads the one and writes the other.
sg_io_hdr MakeSgHeader(const ScsiRequest& request, unsigned char* cdb, unsigned char* sense);

// What came back, read in the order robust tools read it: the transport (host status) first,
// then the low-level driver, then the residual count. The device's own status and sense do not
// decide: a request that moved its whole buffer is completed even when the device answered with
// an error status (a spare read of a bad block may say "uncorrectable" and still hand over the
// bytes with its marker), and the status stays in the diagnostics for a person to see.
enum class SgVerdict : std::uint8_t {
  Completed,       // carried, finished, the whole buffer moved; the status may be GOOD or not
  TransportGone,   // the device left the bus (unplugged)
  TransportError,  // the host adapter or the USB link failed the request
  DriverError,     // the low-level driver failed it
  ShortTransfer,   // part of the buffer did not move
};

// The one rule for a completed request; every other answer leaves the caller's buffer untrusted.
SgVerdict ClassifySg(const sg_io_hdr& header, DataDirection direction);

struct SgOutcome {
  SgVerdict verdict = SgVerdict::DriverError;
  bool completed = false;   // verdict == Completed
  std::string diagnostics;  // one line: every status byte, the sense data, the residual
};

SgOutcome ReadSgOutcome(const sg_io_hdr& header, DataDirection direction);

// The verdict alone, without the text: what every request needs, where the text is wanted only
// when someone asks for it.
inline bool SgCompleted(const sg_io_hdr& header, DataDirection direction) {
  return ClassifySg(header, direction) == SgVerdict::Completed;
}

// Why opening `path` failed with `err`, with what the user can do about it; `asRoot` when the
// process runs as root, whom sudo would not help.
std::string OpenFailureText(const std::string& path, int err, bool asRoot);

// Why the SG_IO call itself failed with `err`.
std::string RequestFailureText(int err);

// What to do when the process lacks the right to send vendor commands; `program` is the path of
// the running program, for the setcap line.
std::string RawIoRemedyText(const std::string& program);

}  // namespace kma::platform::sg
