#include "history/run_recorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "downloader/device/vendor_commands.h"
#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/texts.h"
#include "history/sha256.h"
#include "platform/host_name.h"

namespace kma::history {
namespace {

// The copies of a run in the order it writes them; each has its own status text and table
// entry. The UIT area's entry depends on the chip (entry unitCount).
struct CopySlot {
  const char* image;
  bool backup;
  std::uint8_t selectBit;
  const char* statusText;
  int areaEntry;  // -1: entry unitCount
};
constexpr CopySlot kSlots[] = {
    {"IMPM", false, kSelectImpm, texts::kStatusTransferImpm, kImpmAreaEntry},
    {"IMPM", true, kSelectImpm, texts::kStatusBackupImpm, kImpmBackupEntry},
    {"UIT", false, kSelectUit, texts::kStatusTransferUit, -1},
    {"UIT", true, kSelectUit, texts::kStatusBackupUit, kUitBackupEntry},
    {"Font", false, kSelectFont, texts::kStatusTransferFont, kFontAreaEntry},
    {"Font", true, kSelectFont, texts::kStatusBackupFont, kFontBackupEntry},
};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The part of a path after its last separator.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ImageRecord DescribeImage(const char* path) {
  ImageRecord image;
  if (std::strcmp(path, kBuiltInImagePath) == 0) {
    image.name = path;
    image.size = static_cast<std::int64_t>(BuiltInImage.size());
    image.sha256 = Sha256Hex(BuiltInImage.data(), BuiltInImage.size());
    return image;
  }
  image.name = BaseName(path);
  // A file that cannot be read is recorded without a digest; the run will say why.
  if (const auto digest = DigestFile(path)) {
    image.size = digest->size;
    image.sha256 = digest->sha256;
  }
  return image;
}

}  // namespace

// Passes every report on to the notifier the worker attached, after noting it.
class RunRecorder::Notifier final : public ProgressNotifier {
 public:
  Notifier(RunRecorder& recorder, ProgressNotifier* inner) : recorder_(recorder), inner_(inner) {}
  void EnableStart() override {
    recorder_.Finish();
    inner_->EnableStart();
  }
  void SetStatusText(const std::string& text) override {
    recorder_.Status(text);
    inner_->SetStatusText(text);
  }
  void SetProgress(std::int32_t position) override { inner_->SetProgress(position); }
  [[noreturn]] void EndWorker() override {
    recorder_.Finish();
    inner_->EndWorker();
    std::abort();  // not reached: the inner notifier's EndWorker does not return either
  }

 private:
  RunRecorder& recorder_;
  ProgressNotifier* inner_;
};

// Counts the run's requests and notes the chip codes its identification reads.
class RunRecorder::Device final : public platform::ScsiDevice {
 public:
  Device(RunRecorder& recorder, platform::DeviceHandle inner)
      : recorder_(recorder), inner_(std::move(inner)) {}
  int Send(const platform::ScsiRequest& request) override {
    const int result = inner_->Send(request);
    recorder_.Request(request, result);
    return result;
  }
  void Close() override { inner_->Close(); }
  std::string LastDiagnostics() const override { return inner_->LastDiagnostics(); }
  std::string CloseError() const override { return inner_->CloseError(); }

 private:
  RunRecorder& recorder_;
  platform::DeviceHandle inner_;
};

RunRecorder::RunRecorder(RunSource source, RecordSink sink)
    : source_(std::move(source)), sink_(std::move(sink)) {}

RunRecorder::~RunRecorder() = default;

void RunRecorder::Attach(DownloadJob& job) {
  job_ = &job;
  std::lock_guard lock(mutex_);
  record_.id = NewRecordId();
  record_.startedMs = NowMs();
  started_ = std::chrono::steady_clock::now();
  record_.program = source_.program;
  record_.host = source_.host.empty() ? platform::HostName() : source_.host;
  record_.device = source_.device;
  record_.serial = source_.serial;
  record_.geometry = job.geometry;
  for (const auto& [bit, path] :
       {std::pair{kSelectImpm, job.impmPath}, std::pair{kSelectUit, job.uitPath},
        std::pair{kSelectFont, job.fontPath}}) {
    if (job.imageSelection & bit) record_.images.push_back(DescribeImage(path));
  }
  for (const CopySlot& slot : kSlots) {
    if ((job.imageSelection & slot.selectBit) && (!slot.backup || job.backupFlag)) {
      record_.copies.push_back({slot.image, slot.backup, 0, false, false});
    }
  }

  // A job without a notifier or a device does not run; there is nothing to watch then.
  if (job.notifier) {
    notifier_ = std::make_unique<Notifier>(*this, job.notifier);
    job.notifier = notifier_.get();
  }
  if (job.deviceHandle) {
    job.deviceHandle = std::make_shared<Device>(*this, std::move(job.deviceHandle));
  }
  MessageBoxCall shown = std::move(job.showMessage);
  job.showMessage = [this, shown](const std::string& text) {
    Message(text);
    if (shown) {
      shown(text);
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());  // as the job does without a message call
    }
  };
}

void RunRecorder::Status(const std::string& text) {
  std::lock_guard lock(mutex_);
  auto copy = [this](int slot) -> CopyRecord* {
    for (CopyRecord& c : record_.copies) {
      if (c.image == kSlots[slot].image && c.backup == kSlots[slot].backup) return &c;
    }
    return nullptr;
  };
  const bool failed = text == texts::kStatusFailed;
  if (text == texts::kStatusVerifying) {
    // The copy's sectors are all written; now they are read back.
    if (currentCopy_ >= 0) {
      if (CopyRecord* c = copy(currentCopy_)) c->written = true;
      verifyingCopy_ = currentCopy_;
    }
    return;
  }
  if (verifyingCopy_ >= 0 && !(failed && messageInCopy_)) {
    // The read-back ended without a failure of its own: a read-back that fails shows its message
    // first, while a run that fails only at its end (a copy skipped earlier) read this one whole.
    if (CopyRecord* c = copy(verifyingCopy_)) c->readBack = true;
  } else if (currentCopy_ >= 0 && verifyingCopy_ < 0 && !failed && !messageInCopy_) {
    // Without read-back, a copy that ends without a message (a wrong key skips it) is written.
    if (CopyRecord* c = copy(currentCopy_)) c->written = true;
  }
  currentCopy_ = verifyingCopy_ = -1;
  messageInCopy_ = false;
  for (int slot = 0; slot < static_cast<int>(std::size(kSlots)); ++slot) {
    if (text == kSlots[slot].statusText) currentCopy_ = slot;
  }
  lastStatus_ = text;
}

void RunRecorder::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  lastMessage_ = text;
  if (currentCopy_ >= 0) messageInCopy_ = true;
}

void RunRecorder::Request(const platform::ScsiRequest& request, int result) {
  std::lock_guard lock(mutex_);
  ++record_.requests;
  if (DecodeVendorOp(request.cdb) == VendorOp::ReadId && result == 1 && request.buffer &&
      chipReplies_.size() < 2) {
    chipReplies_.push_back(request.buffer[0]);
  }
}

void RunRecorder::Finish() {
  if (!job_ || finished_.exchange(true)) return;
  RunRecord record;
  {
    std::lock_guard lock(mutex_);
    record_.endedMs = NowMs();
    record_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The run identifies the chip again after its format: what it read then is what it wrote.
    record_.geometry = job_->geometry;
    if (!chipReplies_.empty()) {
      record_.chipCode = chipReplies_[0];
      // A second chip answers with the same code.
      record_.chipCount = chipReplies_.size() > 1 && chipReplies_[1] == chipReplies_[0] ? 2 : 1;
    }
    for (CopyRecord& copy : record_.copies) {
      for (const CopySlot& slot : kSlots) {
        if (copy.image != slot.image || copy.backup != slot.backup) continue;
        const int entry = slot.areaEntry >= 0 ? slot.areaEntry : job_->geometry.unitCount;
        if (entry >= 0 && entry < kAreaTableEntries) copy.area = job_->areaTable[entry];
      }
    }
    record_.end = lastStatus_ == texts::kStatusCompleted ? kEndDone : kEndFailed;
    record_.message = lastMessage_.empty() ? lastStatus_ : lastMessage_;
    record = record_;
  }
  if (sink_) sink_(record);
}

}  // namespace kma::history
