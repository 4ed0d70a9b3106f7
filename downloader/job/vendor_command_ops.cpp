// The seven vendor commands as operations of the job: one request each through deviceHandle.

#include "downloader/device/vendor_commands.h"
#include "downloader/job/download_job.h"

namespace kma {

int DownloadJob::SendCommand(VendorOp op, std::uint32_t argument, std::uint8_t* buffer) {
  // With no device nothing is sent or counted, and the caller gets the same 0 as for a failed
  // request.
  if (!deviceHandle) return 0;
  const int result = deviceHandle->Send(MakeVendorRequest(op, argument, buffer));
  // Failed requests count too, but a Send that ends the worker by throwing leaves the count as it
  // was.
  ++requestsSent;
  // Exactly 1 is success; every other result, negative ones included, becomes 0.
  return result == 1 ? 1 : 0;
}

int DownloadJob::ReadId(std::uint8_t chip, std::uint8_t* reply) {
  return SendCommand(VendorOp::ReadId, chip, reply);
}

int DownloadJob::ReadSector(std::uint32_t sector, std::uint8_t* buffer) {
  return SendCommand(VendorOp::ReadSector, sector, buffer);
}

int DownloadJob::ReadSpare(std::uint32_t sector, std::uint8_t* buffer) {
  return SendCommand(VendorOp::ReadSpare, sector, buffer);
}

int DownloadJob::WriteSector(std::uint32_t sector, const std::uint8_t* buffer) {
  // The device only reads from an outgoing buffer.
  return SendCommand(VendorOp::WriteSector, sector, const_cast<std::uint8_t*>(buffer));
}

int DownloadJob::EraseBlock(std::uint32_t sector) {
  return SendCommand(VendorOp::EraseBlock, sector, nullptr);
}

int DownloadJob::SetBlockTag(int tag) {
  return SendCommand(VendorOp::SetBlockTag, static_cast<std::uint32_t>(tag), nullptr);
}

bool DownloadJob::FormatFlash() {
  // Set before sending, because the whole format is a single request: nothing more can be reported
  // from here until it returns.
  if (notifier) notifier->SetProgress(1);
  return SendCommand(VendorOp::FormatFlash, 0, nullptr) == 1;
}

}  // namespace kma
