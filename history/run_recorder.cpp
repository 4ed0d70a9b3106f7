#include "history/run_recorder.h"

#include "kma_version.h"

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
  // Both kinds of separator count on any system: "C:\fw\a.bin" and "/fw/a.bin" both give "a.bin".
  // A path without one is returned whole.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ImageNameOf(const std::string& path) {
  return path == kBuiltInImagePath ? std::string(kBuiltInImageName) : BaseName(path);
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

RunRecorder::RunRecorder(RunSource source, RecordSink sink, Clock clock)
    : source_(std::move(source)), sink_(std::move(sink)), clock_(std::move(clock)) {}

void RunRecorder::RunStarting(const RunPlan& plan) {
  record_ = RunRecord{};
  started_ = true;
  record_.id = NewRecordId();
  record_.startedMs = NowMs();
  startedAt_ = clock_();
  messageWait_ = {};
  record_.program = source_.context.program;
  record_.host = source_.context.host.empty() ? platform::HostName() : source_.context.host;
  record_.device = source_.device;
  record_.serial = source_.serial;
  // Each image by its name; its size and digest come with the bytes a copy loads.
  for (const std::string& path : plan.paths) record_.images.push_back({ImageNameOf(path), 0, {}});
  for (const ImageCopy copy : plan.copies) {
    record_.copies.push_back({CopyRowOf(copy).imageName, copy.backup, 0, false, false});
  }
  const RecordContext& context = source_.context;
  record_.station = context.station.empty() ? record_.host : context.station;
  record_.operatorName = context.operatorName;
  record_.lot = context.lot;
  record_.programVersion = context.version.empty() ? kProjectVersion : context.version;
  record_.portPath = source_.port;
  record_.portLabel = source_.portLabel;
  record_.recipeDigest = context.recipeDigest;
}

void RunRecorder::Identified(const ChipIdentity& identity) {
  // The run identifies the chip again after its format: the last is what it wrote.
  record_.chipCode = identity.DeviceCode();
  record_.chipCount = identity.ChipCount();
  record_.geometry = identity.geometry;
}

void RunRecorder::CopyLoaded(ImageCopy copy, std::span<const std::uint8_t> bytes) {
  const auto image = static_cast<std::size_t>(copy.image);
  if (image >= record_.images.size() || !record_.images[image].sha256.empty()) return;
  record_.images[image].size = static_cast<std::int64_t>(bytes.size());
  record_.images[image].sha256 = Sha256Hex(bytes.data(), bytes.size());
}

CopyRecord* RunRecorder::Find(ImageCopy copy) {
  for (CopyRecord& c : record_.copies) {
    if (c.image == CopyRowOf(copy).imageName && c.backup == copy.backup) return &c;
  }
  return nullptr;
}

void RunRecorder::CopyWritten(ImageCopy copy) {
  if (CopyRecord* c = Find(copy)) c->written = true;
}

void RunRecorder::CopyReadBack(ImageCopy copy) {
  if (CopyRecord* c = Find(copy)) c->readBack = true;
}

void RunRecorder::MessageShown(const std::string&) {
  messageShownAt_ = clock_();
}

void RunRecorder::MessageAnswered() {
  messageWait_ += clock_() - messageShownAt_;
}

void RunRecorder::RunEnded(const RunOutcome& outcome) {
  if (!started_) return;
  started_ = false;
  record_.endedMs = NowMs();
  // The run's own time: without what its message boxes waited for the operator.
  record_.seconds = std::chrono::duration<double>(clock_() - startedAt_ - messageWait_).count();
  for (CopyRecord& copy : record_.copies) {
    for (const CopyRow& row : kCopyTable) {
      if (copy.image == row.imageName && copy.backup == row.copy.backup) {
        copy.area = outcome.areas[static_cast<std::size_t>(row.copy.Index())];
      }
    }
  }
  record_.requests = outcome.requests;
  // The end the person saw: a flash file that could not be saved fails the run; a stop request
  // is no failure of the player's, nor is a player that was pulled out.
  if (!outcome.closeError.empty() && outcome.end != RunEnd::Interrupted) {
    record_.end = kEndFailed;
    record_.message = outcome.closeError;
  } else if (outcome.end == RunEnd::Interrupted) {
    record_.end = kEndInterrupted;
    record_.message = kStoppedMessage;
  } else if (outcome.end == RunEnd::Done) {
    record_.end = kEndDone;
    record_.message = outcome.message.empty() ? texts::kStatusCompleted : outcome.message;
  } else if (outcome.cause == RunCause::PulledOut) {
    record_.end = kEndFailed;
    record_.message = kPulledOutText;
  } else {
    record_.end = kEndFailed;
    record_.message = outcome.message.empty() ? texts::kStatusFailed : outcome.message;
  }
  if (sink_) sink_(record_);
}

}  // namespace kma::history
