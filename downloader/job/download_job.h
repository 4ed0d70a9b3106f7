#pragma once
// The per-player record on which every flash operation runs. Each operation reads the fields it
// needs and writes its results back; none takes the device, the geometry or the area table as
// an argument.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloader/device/vendor_commands.h"
#include "downloader/flash/area_map.h"
#include "downloader/flash/geometry.h"
#include "downloader/job/progress_notifier.h"
#include "platform/scsi_device.h"

namespace kma {

class RunEvents;
enum class RunEnd : std::uint8_t;

// Paths hold at most 127 characters. A character takes up to four bytes in UTF-8, so the
// buffers hold 127 of the longest and the terminating NUL.
inline constexpr std::size_t kJobPathCharacters = 127;
inline constexpr std::size_t kJobPathBytes = 4 * kJobPathCharacters + 1;

// Image bits of imageSelection.
inline constexpr std::uint8_t kSelectImpm = 1;
inline constexpr std::uint8_t kSelectUit = 2;
inline constexpr std::uint8_t kSelectFont = 4;

inline constexpr int kChunkRows = 100;

// The images of a run, in the order it writes them, and the copies of each: the primary copy,
// then the backup copy. Copy c of the run is image c / 2, its backup when c is odd.
enum class RunImage { Impm = 0, Uit = 1, Font = 2 };
inline constexpr int kRunImages = 3;
inline constexpr int kRunCopies = 2 * kRunImages;
struct ImageCopy {
  RunImage image;
  bool backup;
  constexpr int Index() const { return 2 * static_cast<int>(image) + (backup ? 1 : 0); }
};
// The rows of each copy of a run, by copy index; -1 for a copy that is not checked.
using CopyRows = std::array<std::int32_t, kRunCopies>;

// What bounds one copy on the flash, from the player's own data. Either may be unknown (-1).
struct CopyBound {
  // The good blocks its area holds, where the layout counts them (the IMPM list, the backups
  // laid out below block 1023).
  std::int32_t roomBlocks = -1;
  // A primary copy must end below this block (the next area the player lists above it, else the
  // backups' floor); a backup copy must stay above it (the highest block the player lists).
  std::int32_t limitBlock = -1;

  // Whether `rows` good blocks from `start` can fit: they take at least `rows` blocks, upward for
  // a primary copy and downward for a backup.
  bool Fits(bool backward, std::int32_t start, std::int32_t rows) const {
    if (roomBlocks >= 0 && rows > roomBlocks) return false;
    if (limitBlock < 0) return true;
    return backward ? start - rows + 1 > limitBlock : start + rows <= limitBlock;
  }
  // Whether a walk that reached `block` has left the room the bound gives.
  bool Passed(bool backward, std::int32_t block) const {
    return limitBlock >= 0 && (backward ? block <= limitBlock : block >= limitBlock);
  }
};

// What reading one copy back found: every sector compared with the image, or (for a download's
// read-back) up to the first difference.
struct CopyReadBack {
  std::int32_t sectors = 0;    // the image sectors of the copy
  std::int32_t differing = 0;  // read back otherwise than the image, or not readable
  // The sector address of the first differing sector; -1 when none was read differently.
  std::int64_t firstDiffering = -1;
  // Sectors that read back as the image and that an erased block would not hold: a copy of
  // which none is found is not where the player looks.
  std::int32_t foundWritten = 0;
  // A step of the walk between blocks left the flash or could not read a block mark: the
  // sectors after it were not read and count as differing.
  bool walkBroken = false;

  bool Whole() const { return differing == 0 && !walkBroken; }
};

// A copy that does not fit, and the text its download would show.
struct CopyRefusal {
  ImageCopy copy;
  const char* text;
};

// What the last identification read of the player: the chip codes it answered (chip 0, then the
// next ReadId; at most two), its geometry (two chips of one kind counted) and, where the kernel
// block was read, the block that holds it.
struct ChipIdentity {
  std::vector<std::uint8_t> codes;
  FlashGeometry geometry = {};
  std::int32_t kernelBlock = -1;

  // Chip 0's code; 0 when it did not answer.
  std::uint8_t DeviceCode() const { return codes.empty() ? 0 : codes[0]; }
  // 2 when a second chip answered with chip 0's code, 1 when only chip 0 did, 0 when none did.
  int ChipCount() const {
    if (codes.empty()) return 0;
    return codes.size() > 1 && codes[1] == codes[0] ? 2 : 1;
  }
};

// "IMPM", "UIT" or "Font": how messages outside the window name an image.
const char* ImageName(RunImage image);

// The plan of one image over flash blocks, in area sectors.
struct ChunkTable {
  std::int32_t sectorCount[kChunkRows];
  std::int32_t firstSector[kChunkRows];
  std::int32_t lastSector[kChunkRows];
  std::int32_t rowCount;
};

// How EraseBlockKeeping treats the sectors of the block around the new data.
enum KeepMode { KeepTail = 1, KeepHeadAndTail = 2 };

// The working buffer of one image download (owned by the call; zero beyond the loaded bytes).
struct FreeImageBuffer {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
using ImageBuffer = std::unique_ptr<std::uint8_t, FreeImageBuffer>;

// Shows a text in a modal box with one OK button and returns once the operator has closed it.
using MessageBoxCall = std::function<void(const std::string& text)>;

// The pause at a run's end in the windows (the Downloader window and the station window): the
// bar rests at 100 this long before the end text.
inline constexpr std::int32_t kWindowEndPauseMilliseconds = 300;

class DownloadJob {
 public:
  DownloadJob();
  virtual ~DownloadJob();

  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  // Vendor commands: one request each; 1 when the request completed, 0 when it did not.
  int ReadId(std::uint8_t chip, std::uint8_t* reply);
  int ReadSector(std::uint32_t sector, std::uint8_t* buffer);
  int ReadSpare(std::uint32_t sector, std::uint8_t* buffer);
  int WriteSector(std::uint32_t sector, const std::uint8_t* buffer);
  int EraseBlock(std::uint32_t sector);
  int SetBlockTag(int tag);
  // Reports progress 1 first when a notifier is attached.
  bool FormatFlash();

  // Binds the job to an opened player: geometry, and unless formatFlag is set the kernel block
  // and the area table. 1 when identified, 0 after a message box.
  int IdentifyFlash(platform::DeviceHandle handle);
  // Good-block searches from cursor. 0 when a spare read failed (the cursor then names the block
  // after the one that could not be read, and spareReadFailed is set), else as the walk found.
  int FindGoodBlockForward(std::uint32_t& cursor);
  int FindGoodBlockBackward(std::uint32_t& cursor);
  // 0 when the stored checksum of the kernel block at kernelSector matches, 1 when it does not.
  int CheckKernelBlock(std::uint32_t kernelSector);
  // Lays out the backup areas below block 1023 (entries 91-94). 1 when done, 0 after a message
  // box when the flash has too few good blocks for them or a block mark cannot be read.
  int LocateBackupAreas();

  // Writes one image (a file, or "bin" for the built-in code image) into the area that begins
  // at areaBlock: upward over good blocks, or downward for a backup copy, then reads it back
  // when verify is set. 1 when written; 0 after a message box (on most failures the attached
  // notifier ends the worker instead of returning).
  int DownloadImage(std::int32_t areaBlock, std::int32_t sectorOffset, const char* path,
                    bool verify, bool backward);
  // Loads the file of one copy and plans it as DownloadImage will, without a request to the
  // device and without a message box; the plan stays in chunkTable. Nothing when the copy can be
  // planned; otherwise the text its download would have shown. progressSteps receives what the
  // copy adds to the progress counter, verification included. CheckCopyBounds then checks the
  // rows against the flash.
  std::optional<std::string> CheckCopy(ImageCopy copy, std::int32_t& progressSteps);
  // Reads one copy back where the player looks for it (its area's first block in the area table,
  // the backups as laid out), along the same walk as a download's read-back, and compares every
  // sector with the copy's file. Reads only. Nothing in `found` and the text the copy's download
  // would have shown when its file cannot be loaded or planned; no message box either way.
  std::optional<std::string> ReadBackStoredCopy(ImageCopy copy, CopyReadBack& found);
  // The path of an image's file in this job.
  const char* ImagePath(RunImage image) const;
  // Cuts a body into rows at block boundaries. 0 when it needs more than kChunkRows rows.
  int PlanChunks(std::int32_t sectorOffset, std::uint32_t bodyBytes);
  // Erases the block holding sector `first`, keeping its sectors outside [first, end).
  void EraseBlockKeeping(std::uint32_t first, std::uint32_t end, KeepMode mode);

  // The first block of the area a copy goes to, and the sector in it where the copy starts.
  // The primary areas come from `table` (the kernel block as read), the backups from areaTable.
  std::int32_t CopyAreaBlock(ImageCopy copy) const { return CopyAreaBlockIn(copy, areaTable); }
  std::int32_t CopyAreaBlockIn(ImageCopy copy, const AreaTable& table) const;
  std::int32_t CopySectorOffset(ImageCopy copy) const;
  // What bounds a copy, from the player's own data in `table` and the backup layout.
  CopyBound BoundOf(ImageCopy copy, const AreaTable& table) const;
  // Reads the kernel block as it lies on the flash now into `table` (a copy of areaTable with
  // the primary entries filled), without a message: the layout the player keeps before a
  // format. False when it cannot be read.
  bool ReadStoredAreaTable(AreaTable& table);
  // The block the last of `rows` rows of a copy lies in when the copy begins in `areaBlock`: the
  // block walk the writing takes between rows (upward, or downward for a backup), with the same
  // requests. A walk that reaches `bound`'s limit stops there (the copy does not fit; the blocks
  // beyond are another area's). -1 when the walk leaves the flash or a mark cannot be read
  // (spareReadFailed tells which). Spare reads only.
  std::int32_t CopyLastBlock(std::int32_t areaBlock, std::int32_t rows, bool backward,
                             const CopyBound& bound = {});
  // The lowest block the Font backup reaches with `fontRows` rows: its first block walked down
  // over good blocks, stopping at block `stopAt` (-1: none). -1 when the walk leaves the flash or
  // a mark cannot be read (spareReadFailed tells which).
  std::int32_t BackupFloorBlock(std::int32_t fontRows, std::int32_t stopAt = -1);
  // Checks the rows of every copy (rows[copy index]; -1 for a copy not written or not loaded)
  // against its bounds: the primary areas from `primaries` (null when the player's kernel block
  // is not known: only what the layout fixes is checked), each walked over good blocks as its
  // writing will walk it, the backups as laid out, and the Font backup walked down to its last
  // block, which must stay above every block the player may hold (SystemAreaTopBlock).
  // Sets backupFloor. Nothing when every copy fits; otherwise the first that does not, with the
  // text its download would show. Spare reads only.
  std::optional<CopyRefusal> CheckCopyBounds(const CopyRows& rows, const AreaTable* primaries);

  // One download from start to end, on the worker thread, reporting through notifier and
  // telling events what it did.
  void RunJob();
  // Closes the player's device, when one is open, and keeps what the close went wrong with.
  void CloseDevice();
  // For a start that stopped at identification (PrepareJob said NotIdentified): closes the
  // device and tells events that the run ended as failed, with the message shown.
  void EndBeforeRun();
  // From the run's end on (its progress 100, the pause, the end text, its progress 0): whether it
  // ends done. Nothing while the run goes on. What a display needs to draw the end's reports,
  // which are the same for every end.
  std::optional<bool> EndReportsDone() const { return endReportsDone_; }
  // The last message box shown since the run (or its preparation) began; empty when none.
  const std::string& LastMessage() const { return lastMessage_; }
  void ClearLastMessage() { lastMessage_.clear(); }

  // Fields, in the record's order.
  ProgressNotifier* notifier = nullptr;  // not owned; set by AttachJob
  std::int32_t capacity = 0;
  char impmPath[kJobPathBytes] = {};
  char uitPath[kJobPathBytes] = {};
  char fontPath[kJobPathBytes] = {};
  std::uint8_t imageSelection = 0;
  platform::DeviceHandle deviceHandle;
  FlashGeometry geometry = {};
  AreaTable areaTable = {};
  std::uint8_t backupFlag = 0;
  std::uint8_t verifyFlag = 0;
  std::uint8_t formatFlag = 0;
  std::int32_t progressCounter = 0;
  ChunkTable chunkTable = {};
  // The copies the last run skipped (a file whose key did not match), one bit per copy index.
  std::uint8_t skippedCopies = 0;

  // Where the run tells what it did (not owned; may be null): the download session's listeners.
  // Set before the run starts.
  RunEvents* events = nullptr;
  // What the last identification read (IdentifyFlash fills it).
  ChipIdentity identity;
  // Vendor requests sent since PrepareJob began: identification, then the whole run.
  std::int64_t requestsSent = 0;
  // Set, from any thread, by a front end that stops the run on an operator's request (the
  // device then fails or ends the worker at its next request): the run's end is told as
  // interrupted rather than as the failure the stop causes.
  std::atomic<bool> stopRequested{false};
  // Set, from any thread, by a front end that has seen the player go away during the run: a run
  // that does not end done is told with the cause RunCause::PulledOut.
  std::atomic<bool> playerLeft{false};

  // Where the job's message boxes go. Unset, they are written to standard error.
  MessageBoxCall showMessage;
  // How long the bar rests at 100 before a run's end text. None by default: the pause holds a
  // window's full bar (the windows set kWindowEndPauseMilliseconds); a front end without a bar
  // worth holding ends its runs at once.
  std::int32_t endPauseMilliseconds = 0;

  void ShowMessage(const std::string& text);

  // The lowest block the backups reach, as CheckCopyBounds found it; -1 while unknown. A primary
  // copy above which the player lists no area must end below it.
  std::int32_t backupFloor = -1;

  // Set by every spare read that fails during a good-block search; a walk that places, writes or
  // verifies a copy clears it before it starts and ends with a failure when it is set after.
  bool spareReadFailed = false;

 private:
  int SendCommand(VendorOp op, std::uint32_t argument, std::uint8_t* buffer);
  bool IsGoodBlock(std::uint32_t cursor, int& result);
  int StepDown(std::uint32_t& cursor);
  enum class KernelBlockRead : std::uint8_t { Read, MarkUnreadable, NotFound, ChecksumWrong };
  // Finds the kernel block (the second good block), checks it and reads its tables into table.
  KernelBlockRead ReadKernelBlock(AreaTable& table);
  void ReadKernelTables(std::uint32_t kernelSector, AreaTable& table);
  // The image's bytes (in `buffer` for a file, the built-in image as it lies) and its padded
  // length; 0 after the failure's report.
  int LoadImage(const char* path, ImageBuffer& buffer, const std::uint8_t*& image,
                std::size_t& length);
  // LoadImage with its message held back: the text, if it failed, in `said`.
  int LoadImageQuietly(const char* path, ImageBuffer& buffer, const std::uint8_t*& image,
                       std::size_t& length, std::string& said);
  int VerifyImage(std::uint32_t start, bool backward, const std::uint8_t* image);
  // Reads back the image sectors of the planned chunkTable from `start`, along the writing's
  // block walk, comparing each with the image. With untilFirstDifference it stops there, as a
  // download's read-back does; otherwise every sector is compared and counted.
  CopyReadBack ReadBackImage(std::uint32_t start, bool backward, const std::uint8_t* image,
                             bool untilFirstDifference);
  int FailImage(const char* text, ImageBuffer& buffer);
  bool MoveToNextBlock(std::uint32_t& sector, bool backward);
  // The bound of the copy whose area begins at areaBlock (the run's copies, and the fourth
  // area's backup); nothing for a block that starts none of them.
  std::optional<CopyBound> BoundAt(std::int32_t areaBlock, std::int32_t sectorOffset,
                                   bool backward) const;
  void PauseAtEnd();
  void EndRun(const char* statusText);
  // Tells events that the run ended (the device is closed by then).
  void TellRunEnded(RunEnd end);
  class RunEnding;

  std::string lastMessage_;
  std::string closeError_;
  // The bytes of the file the last LoadImage read, before its padding.
  std::size_t loadedFileBytes_ = 0;
  std::optional<bool> endReportsDone_;
  // The copy RunJob is writing, which DownloadImage and the read-back tell events about.
  std::optional<ImageCopy> currentCopy_;
};

}  // namespace kma
