#include "history/run_recorder.h"

#include "kma_version.h"

#include <cstring>

#include "downloader/device/vendor_commands.h"
#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/texts.h"
#include "history/sha256.h"
#include "platform/host_name.h"

namespace kma::history {
namespace {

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

}  // namespace

ImageRecord DescribeImage(const std::string& path) {
  ImageRecord image;
  if (path == kBuiltInImagePath) {
    image.name = kBuiltInImageName;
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

// Notes each event, then passes it on to the listener that was there before.
class RunRecorder::Events final : public RunEvents {
 public:
  Events(RunRecorder& recorder, RunEvents* inner) : recorder_(recorder), inner_(inner) {}
  void FormatStarted() override {
    if (inner_) inner_->FormatStarted();
  }
  void CopyStarted(ImageCopy copy) override {
    if (inner_) inner_->CopyStarted(copy);
  }
  void CopyWritten(ImageCopy copy) override {
    recorder_.Copy(copy, false);
    if (inner_) inner_->CopyWritten(copy);
  }
  void CopyReadBack(ImageCopy copy) override {
    recorder_.Copy(copy, true);
    if (inner_) inner_->CopyReadBack(copy);
  }
  void RunEnded(const RunOutcome& outcome) override {
    recorder_.Ended(outcome);
    if (inner_) inner_->RunEnded(outcome);
  }

 private:
  RunRecorder& recorder_;
  RunEvents* inner_;
};

// Notes the chip codes the run's identification reads.
class RunRecorder::Device final : public platform::ScsiDevice {
 public:
  Device(RunRecorder& recorder, platform::DeviceHandle inner)
      : recorder_(recorder), inner_(std::move(inner)) {}
  int Send(const platform::ScsiRequest& request) override {
    const int result = inner_->Send(request);
    if (DecodeVendorOp(request.cdb) == VendorOp::ReadId && result == 1 && request.buffer) {
      recorder_.ChipReply(request.buffer[0]);
    }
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
  const RecordContext& context = source_.context;
  record_.station = context.station.empty() ? record_.host : context.station;
  record_.operatorName = context.operatorName;
  record_.lot = context.lot;
  record_.version = context.version.empty() ? kProjectVersion : context.version;
  record_.port = context.port;
  record_.portLabel = context.portLabel;
  record_.recipeDigest = context.recipeDigest;
  record_.geometry = job.geometry;
  for (const RunImage image : {RunImage::Impm, RunImage::Uit, RunImage::Font}) {
    if (job.imageSelection & CopyRowOf({image, false}).selectBit) {
      record_.images.push_back(DescribeImage(job.ImagePath(image)));
    }
  }
  for (const CopyRow& row : kCopyTable) {
    if ((job.imageSelection & row.selectBit) && (!row.copy.backup || job.backupFlag)) {
      record_.copies.push_back({row.imageName, row.copy.backup, 0, false, false});
    }
  }

  events_ = std::make_unique<Events>(*this, job.events);
  job.events = events_.get();
  if (job.deviceHandle) {
    job.deviceHandle = std::make_shared<Device>(*this, std::move(job.deviceHandle));
  }
}

void RunRecorder::Copy(ImageCopy copy, bool readBack) {
  std::lock_guard lock(mutex_);
  for (CopyRecord& c : record_.copies) {
    if (c.image != CopyRowOf(copy).imageName || c.backup != copy.backup) continue;
    (readBack ? c.readBack : c.written) = true;
  }
}

void RunRecorder::ChipReply(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  if (chipReplies_.size() < 2) chipReplies_.push_back(code);
}

void RunRecorder::Ended(const RunOutcome& outcome) {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    outcome_ = outcome;
  }
  Finish();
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
      for (const CopyRow& row : kCopyTable) {
        if (copy.image == row.imageName && copy.backup == row.copy.backup) {
          copy.area = ListedAreaBlock(row, job_->geometry, job_->areaTable);
        }
      }
    }
    // A run that never told its end (its front end saw the worker end first) failed.
    const RunOutcome outcome = ended_ ? outcome_ : RunOutcome{};
    record_.requests = ended_ ? outcome.requests : job_->requestsSent;
    // The end the person saw: a flash file that could not be saved fails the run; a stop request
    // is no failure of the player's.
    if (!outcome.closeError.empty() && outcome.end != RunEnd::Interrupted) {
      record_.end = kEndFailed;
      record_.message = outcome.closeError;
    } else if (outcome.end == RunEnd::Interrupted) {
      record_.end = kEndInterrupted;
      record_.message = kStoppedMessage;
    } else if (outcome.end == RunEnd::Done) {
      record_.end = kEndDone;
      record_.message = outcome.message.empty() ? texts::kStatusCompleted : outcome.message;
    } else {
      record_.end = kEndFailed;
      const std::string& shown = ended_ ? outcome.message : job_->LastMessage();
      record_.message = shown.empty() ? texts::kStatusFailed : shown;
    }
    record = record_;
  }
  if (sink_) sink_(record);
}

}  // namespace kma::history
