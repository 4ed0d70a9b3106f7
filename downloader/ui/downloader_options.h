#pragma once
// The Downloader's command line: --simulate[=DEVICE] to put a simulated player on a drive
// letter of its own, --folder DIR to take the image files from DIR alone, --station [--max N]
// for the station window (then --simulate may be given once per simulated player).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/record_context.h"

namespace kma::ui {

inline constexpr char kDefaultSimulatedPlayer[] = "sim:chip=0x76";

struct DownloaderOptions {
  std::optional<std::string> simulate;      // the simulated player's device string
  bool help = false;                        // --help: print the usage and end
  bool version = false;                     // --version: print the version and end
  std::string folder;                       // where the image files are; empty: the usual places
  bool station = false;                     // --station: the station window
  int maxRunning = 0;                       // --max N: at most N runs at once (0: all)
  std::vector<std::string> stationPlayers;  // the station's simulated players, in order
  // With --station: the recipe file, the slots file and the --ports globs (empty: none).
  std::string recipe;
  std::string slotFile;
  std::string ports;
  // What every record carries: --station-name (empty: the host name), --operator, --lot.
  std::string stationName;
  std::string operatorName;
  std::string lot;
  bool notify = true;  // --no-notify: no desktop notification of a failed run (station)
};

// The context of the records of the runs `program` starts with `options`: the names given and the
// digest of the
// recipe (none when it cannot be read; the station then refuses to start anyway).
history::RecordContext RecordContextOf(const DownloaderOptions& options, std::string program);

inline constexpr char kDownloaderUsage[] =
    "usage: Downloader [--simulate[=DEVICE]] [--folder DIR] [--help] [--version]\n"
    "       Downloader [--station-name NAME] [--operator NAME] [--lot LOT] ...\n"
    "       Downloader --station [--max N] [--folder DIR] [--recipe FILE] [--slots FILE]\n"
    "                  [--ports PATTERN[,PATTERN]] [--simulate=DEVICE ...]\n"
    "  --simulate[=DEVICE]  put a simulated player on a drive letter of its own\n"
    "                       (default sim:chip=0x76; DEVICE: sim:chip=0xNN and options\n"
    "                       such as ,chips=2 ,bad=1+1000 ,file=PATH ,latency-us=N, as\n"
    "                       kmaflash --device takes them)\n"
    "  --folder DIR         take the .uit and .hzk files from DIR (default: beside the\n"
    "                       program, then the kma2700 data folders)\n"
    "  --station            the station window: every player plugged in is written, each\n"
    "                       on a tile of its own; with --simulate, simulated players\n"
    "                       only (one per --simulate; ,arrive-ms=N ,leave=1 as kmaflash\n"
    "                       station takes them)\n"
    "  --max N              with --station: at most N downloads at once (default: all)\n"
    "  --recipe FILE        with --station: write only the files the recipe names, by\n"
    "                       their SHA-256, and only players with the chips it allows\n"
    "  --slots FILE         with --station: the labels of the ports ('1-2.3 = A3')\n"
    "  --ports PATTERN[,PATTERN]  with --station: only the players on these ports\n"
    "  --no-notify          with --station: no desktop notification of a failed run\n"
    "  --station-name NAME  the station's name in the records (default: the host name)\n"
    "  --operator NAME      who runs it, as the records name them\n"
    "  --lot LOT            the lot the records are of\n"
    "  --help               print this text and end\n"
    "  --version            print the version and end\n";

// "Downloader 2.01": what --version prints, the About box's version.
std::string DownloaderVersionText();

// Reads the arguments after the program's name. False with the reason for an unknown
// argument, a repeated one, or a device string the simulator refuses.
bool ParseDownloaderOptions(const std::vector<std::string>& arguments, DownloaderOptions& options,
                            std::string& error);

// Whether `argument` may be one of the window toolkit's own options ("-platform", "--style",
// ...), which only the toolkit takes out of the command line. A command line without any is
// judged before the toolkit starts, so that a usage error needs no display.
bool MayBeToolkitOption(std::string_view argument);

// Reads the command line for both programs' mains: a usage error is said on standard error (exit
// status 2), --help and --version print what they ask for (exit status 0). Returns the exit
// status when the program should end here, nothing when the window should open with `options`.
std::optional<int> ReadDownloaderCommandLine(const std::vector<std::string>& arguments,
                                             DownloaderOptions& options);

}  // namespace kma::ui
