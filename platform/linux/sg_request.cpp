/*
 * Translates between the program's SCSI requests and the kernel's SG_IO header, and puts failures
 * into words, without making a system call itself. MakeSgHeader fills the header before the ioctl;
 * once the kernel has answered, ClassifySg judges the same header and ReadSgOutcome adds a line of
 * diagnostics to that verdict. The remaining functions word the errors for an open or an ioctl
 * that failed outright, where there is no answered header to read.
 */
#include "platform/linux/sg_request.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace kma::platform::sg {
namespace {

// Linux host (transport) status codes, DID_*, in their order.
constexpr const char* kHostStatusNames[] = {
    "OK",
    "NO_CONNECT",
    "BUS_BUSY",
    "TIME_OUT",
    "BAD_TARGET",
    "ABORT",
    "PARITY",
    "ERROR",
    "RESET",
    "BAD_INTR",
    "PASSTHROUGH",
    "SOFT_ERROR",
    "IMM_RETRY",
    "REQUEUE",
    "TRANSPORT_DISRUPTED",
    "TRANSPORT_FAILFAST",
    "TARGET_FAILURE",
    "NEXUS_FAILURE",
    "ALLOC_FAILURE",
    "MEDIUM_ERROR",
};

// The low four bits of the driver status, DRIVER_*; the high bits only suggest what to do next.
constexpr unsigned kDriverStatusMask = 0x0F;
// Says that sense data came with the answer, which is no failure of the transfer, so ClassifySg
// lets it pass.
constexpr unsigned kDriverSense = 0x08;
constexpr unsigned kHostNoConnect = 0x01;  // the device has left the bus
// Indexed by the masked driver status, so the order must stay. The mask allows values up to 15
// while the names end at 8; NameIn covers the rest.
constexpr const char* kDriverStatusNames[] = {
    "OK", "BUSY", "SOFT", "MEDIA", "ERROR", "INVALID", "TIMEOUT", "HARD", "SENSE",
};

// N comes from the array itself, so the bound follows the table when names are added. Host code
// 0x14 is 20, one past the last of the 20 host names, and gives "?".
template <std::size_t N>
const char* NameIn(const char* const (&names)[N], unsigned code) {
  return code < N ? names[code] : "?";
}

std::string SystemText(int err) {
  return std::generic_category().message(err);
}

}  // namespace

// The header only points at `cdb`, `sense` and the request's buffer, so all three must outlive the
// ioctl. `cdb` needs room for the whole of request.cdb, and `sense` for kSenseBytes, since the
// kernel is told it may write that many.
sg_io_hdr MakeSgHeader(const ScsiRequest& request, unsigned char* cdb, unsigned char* sense) {
  sg_io_hdr header{};
  header.interface_id = 'S';
  std::copy(request.cdb.begin(), request.cdb.end(), cdb);
  header.cmdp = cdb;
  header.cmd_len = static_cast<unsigned char>(request.cdb.size());
  header.sbp = sense;
  header.mx_sb_len = static_cast<unsigned char>(kSenseBytes);
  switch (request.direction) {
    case DataDirection::In:
      header.dxfer_direction = SG_DXFER_FROM_DEV;
      break;
    case DataDirection::Out:
      header.dxfer_direction = SG_DXFER_TO_DEV;
      break;
    case DataDirection::None:
      header.dxfer_direction = SG_DXFER_NONE;
      break;
  }
  // Without a data phase the pointer and length keep the null and zero they were initialised with.
  if (request.direction != DataDirection::None) {
    header.dxferp = request.buffer;
    header.dxfer_len = request.length;
  }
  // The longest time that still fits in 32 bits as milliseconds. With 1000 ms to the second that
  // is 4294967 s; a request for 5000000 s would otherwise wrap round to about 705033 s. The cap
  // must come before the multiplication.
  constexpr std::uint32_t kLongestSeconds =
      std::numeric_limits<std::uint32_t>::max() / kMillisecondsPerSecond;
  header.timeout = std::min(request.timeoutSeconds, kLongestSeconds) * kMillisecondsPerSecond;
  return header;
}

// The first failing test decides, from the transport inward: host, driver, then residual count.
// The SCSI status is left out on purpose of the verdict: a command the device answered with an
// error status still counts as completed here, and the caller has to look at the status
// separately.
SgVerdict ClassifySg(const sg_io_hdr& header, DataDirection direction) {
  // Each of the host and driver bytes can say the request did not complete, whatever the
  // residual count says: a USB transfer broken off by an unplug comes back as a host error with
  // nothing left over, on a read whose buffer was never filled.
  const unsigned driver = header.driver_status & kDriverStatusMask;
  // Must come before the general host test, which would also catch this code and lose the
  // distinction between a device that has gone and one that failed to answer.
  if (header.host_status == kHostNoConnect) return SgVerdict::TransportGone;
  if (header.host_status != 0) return SgVerdict::TransportError;
  if (driver != 0 && driver != kDriverSense) return SgVerdict::DriverError;
  // Either way a short transfer is no result: a read left part of its buffer unfilled, a write
  // left part of its sector unwritten.
  if (direction != DataDirection::None && header.dxfer_len > 0 && header.resid > 0) {
    // With 512 bytes asked for and resid 112, only 400 were moved, so the whole request counts as
    // failed.
    return SgVerdict::ShortTransfer;
  }
  // SgDevice::Send copies a read's data to the caller on this verdict alone.
  return SgVerdict::Completed;
}

// Builds the raw figures first and then puts a headline for the verdict in front of them. It reads
// the sense bytes through header.sbp, so they must still be alive; SgDevice keeps them in a member
// because it calls this only when the diagnostics are asked for. The command pointer is not used
// and may be null.
SgOutcome ReadSgOutcome(const sg_io_hdr& header, DataDirection direction) {
  const unsigned host = header.host_status;
  const unsigned driver = header.driver_status;
  const unsigned status = header.status;

  std::string text = "host " + HexByte(host) + " (" + NameIn(kHostStatusNames, host) +
                     "), driver " + HexByte(driver) + " (" +
                     NameIn(kDriverStatusNames, driver & kDriverStatusMask) + "), status " +
                     HexByte(status) + " (" + ScsiStatusName(status) + ")";
  // The smaller of the bytes reported written and the room that was offered, so the loop cannot
  // run past the sense buffer.
  const std::size_t senseLength = std::min<std::size_t>(header.sb_len_wr, header.mx_sb_len);
  if (senseLength > 0 && header.sbp) {
    text += ", sense";
    for (std::size_t i = 0; i < senseLength; ++i) text += " " + HexByte(header.sbp[i]).substr(2);
    const std::string meaning = DescribeSense(header.sbp, senseLength);
    if (!meaning.empty()) text += " (" + meaning + ")";
  }
  text += ", resid " + std::to_string(header.resid) + " of " + std::to_string(header.dxfer_len) +
          ", " + std::to_string(header.duration) + " ms";

  SgOutcome outcome;
  outcome.verdict = ClassifySg(header, direction);
  // Follows the verdict only, so it is true even when the device reported an error status.
  outcome.completed = outcome.verdict == SgVerdict::Completed;
  switch (outcome.verdict) {
    case SgVerdict::Completed:
      // The one verdict under which the SCSI status changes the headline, since the transfer
      // itself went through.
      outcome.diagnostics =
          ScsiStatusCompleted(status)
              ? "completed: "
              : std::string("completed with the error status ") + ScsiStatusName(status) + ": ";
      break;
    case SgVerdict::TransportGone:
      outcome.diagnostics = "failed, transport error, the player was unplugged: ";
      break;
    case SgVerdict::TransportError:
      outcome.diagnostics =
          "failed, transport error, the player did not answer (was it unplugged?): ";
      break;
    case SgVerdict::DriverError:
      outcome.diagnostics = "failed, driver error: ";
      break;
    case SgVerdict::ShortTransfer:
      // ClassifySg gives this verdict only when there is a data phase, so whatever is not In is a
      // write.
      outcome.diagnostics = std::string("failed, ") +
                            (direction == DataDirection::In ? "short read, " : "short write, ") +
                            std::to_string(header.resid) + " of " +
                            std::to_string(header.dxfer_len) + " bytes not transferred: ";
      break;
  }
  outcome.diagnostics += text;
  return outcome;
}

// `err` is the errno of the failed open, which the caller must save before other calls change it.
// `asRoot` matters only for the two permission errors.
std::string OpenFailureText(const std::string& path, int err, bool asRoot) {
  const std::string head = "cannot open " + path + ": ";
  switch (err) {
    case ENOENT:
      return head +
             "no such device: the player is not plugged in (was it unplugged?), or the name is "
             "wrong";
    case EACCES:
    case EPERM:
      // Root has gained nothing from sudo or a udev rule, so the advice below would mislead; the
      // text points at security policies instead.
      if (asRoot) {
        return head +
               "permission denied even to root: a security policy (SELinux, AppArmor, a "
               "container without the device) keeps the program from the disk";
      }
      return head +
             "permission denied. Sending vendor commands needs read-write access to the player's "
             "disk and its SCSI generic node: install the udev rule 70-kma2700.rules (it gives the "
             "logged-in user access to both nodes of the player's disk) or run the program with "
             "sudo";
    case ENODEV:
    case ENXIO:
      return head + "the device is gone (was the player unplugged?)";
    case EBUSY:
      return head + "the disk is busy: another program holds it exclusively";
    case EROFS:
      return head + "the disk is write-protected";
    default:
      return head + SystemText(err);
  }
}

// OpenNode and SgDevice::Send append this to a failure, so it starts in lower case and has no full
// stop.
std::string RawIoRemedyText(const std::string& program) {
  return "vendor commands need raw I/O rights (root or CAP_SYS_RAWIO): run the program with "
         "sudo, or grant the right once with: sudo setcap cap_sys_rawio+ep " +
         (program.empty() ? std::string("<program>") : program);
}

// For an ioctl that itself returned an error. A request the kernel did answer is worded by
// ReadSgOutcome from its header.
std::string RequestFailureText(int err) {
  switch (err) {
    case EPERM:
    case EACCES:
      // Names the missing right but not how to get it; SgDevice::Send adds RawIoRemedyText for the
      // same two codes.
      return "the system refused the vendor command (" + SystemText(err) +
             "); vendor commands need raw I/O rights (root or CAP_SYS_RAWIO)";
    case ENODEV:
    case ENXIO:
    // For an open this code may mean a mistyped name, but here the device was open already, so it
    // is reported as gone.
    case ENOENT:
      return "the device is gone (was the player unplugged?)";
    case EBUSY:
      return "the device is busy";
    case ENOTTY:
    case EINVAL:
      return "the device does not take SCSI pass-through requests (" + SystemText(err) + ")";
    case ENOMEM:
      return "the system could not map the data buffer";
    default:
      return SystemText(err);
  }
}

}  // namespace kma::platform::sg
