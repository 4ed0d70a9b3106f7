// kmaflash image: packs a body into an image file, checks an image file as a download would, and
// makes the deterministic sample UI and font files used by demos and tests.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "downloader/image/image_format.h"
#include "downloader/job/texts.h"
#include "platform/image_file.h"
#include "platform/output_files.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/json_writer.h"
#include "tools/kmaflash/sample_images.h"

namespace kma::tool {
namespace {

std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t limit) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(limit, 0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return !in.bad();
}

// An image file is an output: a plain file of the user's or a new name, nothing else. False with
// the message on standard error.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  auto out = platform::OpenOutputFile(path, error);
  if (!out || !out->Write(bytes.data(), bytes.size(), error) || !out->Close(error)) {
    std::fprintf(stderr, "kmaflash: %s\n", error.c_str());
    return false;
  }
  return true;
}

int RunPack(const std::string& bodyPath, const std::string& outPath) {
  std::vector<std::uint8_t> body;
  // A body that fills the download buffer with its header is the largest a download accepts.
  if (!ReadFile(bodyPath, body, kImageBufferBytes)) {
    std::fprintf(stderr, "kmaflash: cannot read %s\n", bodyPath.c_str());
    return kExitFailed;
  }
  if (body.size() > kImageBufferBytes - kImageHeaderBytes) {
    std::fprintf(stderr, "kmaflash: %s is too large: a body holds at most %zu bytes\n",
                 bodyPath.c_str(), kImageBufferBytes - kImageHeaderBytes);
    return kExitFailed;
  }
  if (!WriteFile(outPath, PackImage(body))) return kExitFailed;
  return kExitOk;
}

int RunCheck(const std::string& path, bool json) {
  // Exactly what a download loads: at most one buffer's worth, zero beyond the file; a file
  // larger than the buffer is refused, as a download refuses it.
  std::vector<std::uint8_t> image;
  // Plain files only, as a download takes them: a FIFO would hold the open until a writer came,
  // a file of the kernel's (/proc/kmsg) the read. The window's text, then what is wrong.
  const platform::ImageFileProblem look = platform::LookAtImageFile(path);
  if (look != platform::ImageFileProblem::None || !ReadFile(path, image, kImageBufferBytes + 1)) {
    const std::string cause = look != platform::ImageFileProblem::None
                                  ? platform::ImageFileProblemText(look)
                                  : "cannot be read";
    std::fprintf(stderr, "kmaflash: %s: %s: %s. Mend or replace the file.\n", path.c_str(),
                 texts::kFileOpenError, cause.c_str());
    if (json) {
      std::printf("%s\n", JsonObject()
                              .String("file", path)
                              .String("error", texts::kFileOpenError)
                              .String("cause", cause)
                              .Text()
                              .c_str());
    }
    return kExitFailed;
  }
  if (image.size() > kImageBufferBytes) {
    std::fprintf(stderr, "kmaflash: %s: %s (more than %zu bytes)\n", path.c_str(),
                 texts::kFileSizeError, kImageBufferBytes);
    if (json) {
      std::printf("%s\n",
                  JsonObject().String("error", path + ": " + texts::kFileSizeError).Text().c_str());
    }
    return kExitFailed;
  }
  const std::size_t loaded = image.size();
  image.resize(kImageBufferBytes, 0);
  const ImageVerdict v = JudgeImage(image.data(), loaded);
  if (json) {
    JsonObject out;
    out.Bool("keyMatches", v.keyMatches)
        .Number("storedChecksum", v.storedChecksum)
        .Number("computedChecksum", v.computedChecksum)
        .Number("bodySectors", static_cast<std::int64_t>(v.bodySectors))
        .Number("paddedBytes", static_cast<std::int64_t>(v.paddedBytes))
        .String("verdict", v.Passes() ? "ok" : "refused");
    // What a download would say of the file.
    if (!v.keyMatches) {
      out.String("error", texts::kFileKeyError);
    } else if (!v.headerWhole) {
      out.String("error", texts::kFileHeaderError);
    } else if (!v.Passes()) {
      out.String("error", texts::kFileCheckSumError);
    }
    std::printf("%s\n", out.Text().c_str());
    return v.Passes() ? kExitOk : kExitFailed;
  }
  std::printf("key             %s\n", v.keyMatches ? "kestrel (good)" : "wrong");
  if (!v.headerWhole) std::printf("header          cut short (%s)\n", texts::kFileHeaderError);
  std::printf("stored sum      0x%04X\n", v.storedChecksum);
  std::printf("computed sum    0x%04X (%s)\n", v.computedChecksum,
              v.storedChecksum == v.computedChecksum ? "matches" : "differs");
  std::printf("body            %zu sectors\n", v.bodySectors);
  std::printf("padded length   %zu bytes\n", v.paddedBytes);
  std::printf("verdict         %s\n", v.Passes() ? "ok" : "refused");
  return StatusWithOutputWritten(v.Passes() ? kExitOk : kExitFailed, kExitFailed);
}

int RunSample(const std::string& kind, const std::string& outPath) {
  const auto body = SampleBody(kind == "font" ? SampleKind::Font : SampleKind::Uit);
  if (!WriteFile(outPath, PackImage(body))) return kExitFailed;
  return kExitOk;
}

}  // namespace

void AddImageCommand(CLI::App& app, CommandRun& run) {
  auto* image = app.add_subcommand("image", "Pack and check image files");
  image->require_subcommand(1);

  auto body = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  auto* pack = image->add_subcommand("pack", "Write an image file for a body");
  pack->add_option("--body", *body, "The bytes to go to flash")->required();
  pack->add_option("-o,--output", *out, "The image file to write")->required();
  pack->callback([&run, body, out] { run = [body, out] { return RunPack(*body, *out); }; });

  auto file = std::make_shared<std::string>();
  auto* check = image->add_subcommand("check", "Check an image file as a download would");
  auto checkJson = std::make_shared<bool>(false);
  check->add_option("file", *file, "The image file")->required();
  check->add_flag("--json", *checkJson, "Print one JSON object");
  check->callback(
      [&run, file, checkJson] { run = [file, checkJson] { return RunCheck(*file, *checkJson); }; });

  auto kind = std::make_shared<std::string>();
  auto sampleOut = std::make_shared<std::string>();
  auto* sample = image->add_subcommand("sample", "Write a sample UI or font image file");
  sample->add_option("--kind", *kind, "uit or font")
      ->required()
      ->check(CLI::IsMember({"uit", "font"}));
  sample->add_option("-o,--output", *sampleOut, "The image file to write")->required();
  sample->callback([&run, kind, sampleOut] {
    run = [kind, sampleOut] { return RunSample(*kind, *sampleOut); };
  });
}

}  // namespace kma::tool
