#pragma once
// The texts the core shows: status lines and message boxes, exactly as the operator sees them.

namespace kma::texts {

inline constexpr const char kStatusFormatting[] = "状态：正在格式化…";
inline constexpr const char kStatusVerifying[] = "状态：正在校验…";
inline constexpr const char kStatusFailed[] = "状态：失败！";
inline constexpr const char kStatusCompleted[] = "状态：已完成";
inline constexpr const char kStatusTransferImpm[] = "状态：正在传送IMPM文件…";
inline constexpr const char kStatusBackupImpm[] = "状态：正在备份IMPM文件…";
inline constexpr const char kStatusTransferUit[] = "状态：正在传送UIT文件…";
inline constexpr const char kStatusBackupUit[] = "状态：正在备份UIT文件…";
inline constexpr const char kStatusTransferFont[] = "状态：正在传送Font文件…";
inline constexpr const char kStatusBackupFont[] = "状态：正在备份Font文件…";

inline constexpr const char kUnknownChip[] = "请确认是否为本公司的MP3！";
inline constexpr const char kKernelChecksumError[] = "kernelblk chksum error !";
// The flash has no good block left for the kernel block.
inline constexpr const char kKernelBlockNotFound[] = "kernelblk not found !";
// The backup areas would reach below block 0, or down into the system area: the flash has too
// many bad blocks.
inline constexpr const char kBackupAreaError[] = "backup area not found !";
inline constexpr const char kFlashInitError[] = "flash初始化出错！";  // string 110

inline constexpr const char kFileOpenError[] = "File open error";
inline constexpr const char kFileKeyError[] = "File Key error";
inline constexpr const char kFileCheckSumError[] = "File CheckSum error";
// The file ends inside its 512-byte header.
inline constexpr const char kFileHeaderError[] = "File header error";
inline constexpr const char kReadBackError[] = "Read back error";
// The image needs more flash blocks than one plan holds (100 rows), or than its area holds.
inline constexpr const char kFileSizeError[] = "File size error";
// A backup copy would run into the backup area below its own.
inline constexpr const char kBackupSizeError[] = "Backup size error";
// The block walk ran off the flash before the image was written.
inline constexpr const char kNoGoodBlockError[] = "No good block error";
// A block's mark could not be read during a walk: where the player will look cannot be known.
inline constexpr const char kBlockMarkReadError[] = "Block mark read error";
// The image buffer could not be allocated.
inline constexpr const char kMemoryError[] = "Memory alloc error";

}  // namespace kma::texts
