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
constexpr unsigned kDriverSense = 0x08;
constexpr unsigned kHostNoConnect = 0x01;  // the device has left the bus
constexpr unsigned kStatusGood = 0x00;
constexpr unsigned kStatusConditionMet = 0x04;
constexpr const char* kDriverStatusNames[] = {
    "OK", "BUSY", "SOFT", "MEDIA", "ERROR", "INVALID", "TIMEOUT", "HARD", "SENSE",
};

struct StatusName {
  std::uint8_t code;
  const char* name;
};
constexpr StatusName kScsiStatusNames[] = {
    {0x00, "GOOD"},          {0x02, "CHECK CONDITION"},      {0x04, "CONDITION MET"},
    {0x08, "BUSY"},          {0x18, "RESERVATION CONFLICT"}, {0x22, "COMMAND TERMINATED"},
    {0x28, "TASK SET FULL"}, {0x30, "ACA ACTIVE"},           {0x40, "TASK ABORTED"},
};

constexpr const char* kSenseKeyNames[] = {
    "NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
    "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
    "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
    "EQUAL",          "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED",
};

// Sense response codes: fixed format (current, deferred) and descriptor format.
constexpr std::uint8_t kFixedCurrent = 0x70;
constexpr std::uint8_t kFixedDeferred = 0x71;
constexpr std::uint8_t kDescriptorCurrent = 0x72;
constexpr std::uint8_t kDescriptorDeferred = 0x73;

template <std::size_t N>
const char* NameIn(const char* const (&names)[N], unsigned code) {
  return code < N ? names[code] : "?";
}

const char* ScsiStatusName(unsigned code) {
  for (const auto& s : kScsiStatusNames) {
    if (s.code == code) return s.name;
  }
  return "?";
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

std::string SystemText(int err) {
  return std::generic_category().message(err);
}

}  // namespace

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
  if (request.direction != DataDirection::None) {
    header.dxferp = request.buffer;
    header.dxfer_len = request.length;
  }
  constexpr std::uint32_t kLongestSeconds =
      std::numeric_limits<std::uint32_t>::max() / kMillisecondsPerSecond;
  header.timeout = std::min(request.timeoutSeconds, kLongestSeconds) * kMillisecondsPerSecond;
  return header;
}

std::string DescribeSense(const std::uint8_t* sense, std::size_t length) {
  if (!sense || length < 1) return {};
  const std::uint8_t response = sense[0] & 0x7F;
  unsigned key = 0;
  unsigned asc = 0;
  unsigned ascq = 0;
  if ((response == kFixedCurrent || response == kFixedDeferred) && length >= 14) {
    key = sense[2] & 0x0F;
    asc = sense[12];
    ascq = sense[13];
  } else if ((response == kDescriptorCurrent || response == kDescriptorDeferred) && length >= 4) {
    key = sense[1] & 0x0F;
    asc = sense[2];
    ascq = sense[3];
  } else {
    return {};
  }
  std::string text = NameIn(kSenseKeyNames, key);
  text += ", asc " + Hex(asc) + " ascq " + Hex(ascq);
  if (response == kFixedDeferred || response == kDescriptorDeferred) text += ", deferred";
  return text;
}

SgOutcome ReadSgOutcome(const sg_io_hdr& header, DataDirection direction) {
  const unsigned host = header.host_status;
  const unsigned driver = header.driver_status;
  const unsigned status = header.status;

  std::string text = "host " + Hex(host) + " (" + NameIn(kHostStatusNames, host) + "), driver " +
                     Hex(driver) + " (" + NameIn(kDriverStatusNames, driver & kDriverStatusMask) +
                     "), status " + Hex(status) + " (" + ScsiStatusName(status) + ")";
  const std::size_t senseLength = std::min<std::size_t>(header.sb_len_wr, header.mx_sb_len);
  if (senseLength > 0 && header.sbp) {
    text += ", sense";
    for (std::size_t i = 0; i < senseLength; ++i) text += " " + Hex(header.sbp[i]).substr(2);
    const std::string meaning = DescribeSense(header.sbp, senseLength);
    if (!meaning.empty()) text += " (" + meaning + ")";
  }
  text += ", resid " + std::to_string(header.resid) + " of " + std::to_string(header.dxfer_len) +
          ", " + std::to_string(header.duration) + " ms";

  // Each of the three status bytes can say the request did not complete, whatever the residual
  // count says: a USB transfer broken off by an unplug comes back as a host error with nothing
  // left over, on a read whose buffer was never filled.
  std::string failure;
  if (host == kHostNoConnect) {
    failure = "transport error, the player was unplugged";
  } else if (host != 0) {
    failure = "transport error, the player did not answer (was it unplugged?)";
  } else if ((driver & kDriverStatusMask) != 0 && (driver & kDriverStatusMask) != kDriverSense) {
    failure = "driver error";
  } else if (status != kStatusGood && status != kStatusConditionMet) {
    failure = std::string("the player reported ") + ScsiStatusName(status);
  } else if (direction != DataDirection::None && header.dxfer_len > 0 && header.resid > 0) {
    // Either way a short transfer is no result: a read left part of its buffer unfilled, a
    // write left part of its sector unwritten.
    failure = std::string(direction == DataDirection::In ? "short read, " : "short write, ") +
              std::to_string(header.resid) + " of " + std::to_string(header.dxfer_len) +
              " bytes not transferred";
  }
  SgOutcome outcome;
  outcome.completed = failure.empty();
  outcome.diagnostics = outcome.completed ? "completed: " : "failed, ";
  if (!outcome.completed) outcome.diagnostics += failure + ": ";
  outcome.diagnostics += text;
  return outcome;
}

bool SgCompleted(const sg_io_hdr& header, DataDirection direction) {
  const unsigned driver = header.driver_status & kDriverStatusMask;
  return header.host_status == 0 && (driver == 0 || driver == kDriverSense) &&
         (header.status == kStatusGood || header.status == kStatusConditionMet) &&
         !(direction != DataDirection::None && header.dxfer_len > 0 && header.resid > 0);
}

std::string OpenFailureText(const std::string& path, int err, bool asRoot) {
  const std::string head = "cannot open " + path + ": ";
  switch (err) {
    case ENOENT:
      return head +
             "no such device: the player is not plugged in (was it unplugged?), or the name is "
             "wrong";
    case EACCES:
    case EPERM:
      if (asRoot) {
        return head +
               "permission denied even to root: a security policy (SELinux, AppArmor, a "
               "container without the device) keeps the program from the disk";
      }
      return head +
             "permission denied. Sending vendor commands needs read-write access to the player's "
             "disk and its SCSI generic node: install the udev rule 70-kma2700.rules (it gives the "
             "logged-in user access to both nodes of removable USB disks) or run the program with "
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

std::string RawIoRemedyText(const std::string& program) {
  return "vendor commands need raw I/O rights (root or CAP_SYS_RAWIO): run the program with "
         "sudo, or grant the right once with: sudo setcap cap_sys_rawio+ep " +
         (program.empty() ? std::string("<program>") : program);
}

std::string RequestFailureText(int err) {
  switch (err) {
    case EPERM:
    case EACCES:
      return "the system refused the vendor command (" + SystemText(err) +
             "); vendor commands need raw I/O rights (root or CAP_SYS_RAWIO)";
    case ENODEV:
    case ENXIO:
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
