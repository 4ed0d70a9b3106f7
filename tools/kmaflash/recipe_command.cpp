// kmaflash recipe make: the recipe that locks a line's UI and font files by digest, and the chips
// its players may have.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/program_folder.h"
#include "station/recipe.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/image_files.h"

namespace kma::tool {
namespace {

struct RecipeOptions {
  std::string folder;
  std::string uit;
  std::string hzk;
  std::string chips;
  std::string output;
};

// The chip list is checked before the image files are looked for: a bad --chips ends with the
// usage status, a later problem with the failure status. Without --chips the list stays empty.
int RunRecipeMake(const RecipeOptions& options) {
  std::vector<std::uint8_t> chips;
  std::string error;
  if (!options.chips.empty() && !station::ParseChipList(options.chips, chips, error)) {
    std::fprintf(stderr, "kmaflash: --chips: %s\n", error.c_str());
    return kExitUsage;
  }
  DownloadSettings settings;
  if (!FindImageFiles(
          options.folder, options.uit, options.hzk, settings,
          [](const std::string& text) { std::fprintf(stderr, "kmaflash: %s\n", text.c_str()); })) {
    return kExitFailed;
  }
  std::string text;
  if (!station::MakeRecipe(settings.uitPath, settings.fontPath, chips, text, error)) {
    std::fprintf(stderr, "kmaflash: %s\n", error.c_str());
    return kExitFailed;
  }
  // Opened only after MakeRecipe has succeeded, so a failure up to here leaves an existing file as
  // it was; trunc then drops its old contents.
  std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer and sets the stream's fail state when that fails, so the check
  // below also catches a disk that fills up at the last write.
  out.close();
  if (!out) {
    std::fprintf(stderr, "kmaflash: cannot write %s\n", options.output.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

void AddRecipeCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand(
      "recipe", "Recipes that lock a line's image files by digest and the chips it may write");
  cmd->require_subcommand(1);
  auto* make = cmd->add_subcommand(
      "make",
      "Write the recipe of the UI and font files: their names and SHA-256, and the chips "
      "allowed");
  // Shared, because the parser writes into these fields after this function has returned and the
  // stored run reads them later still.
  auto options = std::make_shared<RecipeOptions>();
  AddImageFileOptions(*make, options->folder, options->uit, options->hzk, "beside kmaflash");
  auto* chips = make->add_option("--chips", options->chips,
                                 "Only players with these chips may be written ('0x73,0xF1'; "
                                 "default: every supported chip)")
                    ->type_name("CODE[,CODE]");
  auto* output =
      make->add_option("-o,--output", options->output, "The recipe file to write")->required();
  RefuseEmpty(*chips);
  RefuseEmpty(*output);
  // Parsing only stores the run; main calls it once the command line is accepted. run is held by
  // reference and must outlive the parse.
  make->callback([&run, options] { run = [options] { return RunRecipeMake(*options); }; });
}

}  // namespace kma::tool
