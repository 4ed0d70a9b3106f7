// Which drive the player is on: a scan of the drive letters when the window opens, then the
// volume arrival and removal events.

#include "downloader/ui/resource_ids.h"
#include "downloader/ui/tool_dlg.h"

namespace kma::ui {
namespace {

constexpr int kLetterCount = 26;
constexpr int kFirstScannedLetter = 2;  // C:; A: and B: are floppy letters

// Only success counts here: the space figures and the reason for a failure are dropped.
bool AnswersFreeSpace(platform::Volumes& volumes, char letter) {
  platform::DiskSpace space;
  std::string reason;
  return volumes.QueryFreeSpace(letter, space, reason);
}

}  // namespace

// Takes the lowest set bit, bit 0 being A:, so 0x10 is shifted four times and gives 'E', and 0x18
// gives 'D' alone. A mask with none of the low 26 bits set stops at n = 26 and yields '[', which
// is no drive letter.
char CToolDlg::UnitMaskToLetter(std::uint32_t unitMask) {
  int n = 0;
  while ((unitMask & 1) == 0) {
    unitMask >>= 1;
    if (++n == kLetterCount) break;
  }
  return static_cast<char>('A' + n);
}

int CToolDlg::OnDeviceChange(std::uint32_t event, const kit::DeviceBroadcastHeader* data) {
  if (event != kit::kDeviceArrival && event != kit::kDeviceRemoveComplete) return 0;
  if (!data || data->deviceType != kit::kDeviceTypeVolume) return 0;
  const auto& volume = *static_cast<const kit::DeviceBroadcastVolume*>(data);
  const char letter = UnitMaskToLetter(volume.unitMask);

  if (event == kit::kDeviceArrival) {
    // Any volume whose root answers is taken, whatever its drive type.
    if (!AnswersFreeSpace(*environment_.volumes, letter)) return 0;
    for (int i = 0; i < PLAYER_COUNT; ++i) {
      if (driveSlots[i].mark != 0) continue;
      driveSlots[i].mark = i + 1;
      driveSlots[i].letter = letter;
      if (i == 0) {
        startButton.Enable(true);
        ShowPlayerState(1, Kit().LoadString(IDS_CONNECTED), true);
      }
      break;
    }
  } else {
    for (int i = 0; i < PLAYER_COUNT; ++i) {
      // The letter of a released entry still counts.
      if (driveSlots[i].letter != letter) continue;
      driveSlots[i].mark = 0;
      // A player pulled out during its run: the run's end says so, and so does its record.
      if (sessions[i] && workers[i].RunGoesOn()) sessions[i]->PlayerLeft();
      if (i == 0) {
        startButton.Enable(false);
        ShowPlayerState(1, Kit().LoadString(IDS_NOT_CONNECTED), false);
      }
      break;
    }
  }
  return 0;
}

// Entries count from 1, as the marks do, and only entry 1 has controls. Both a connection and a
// removal put the bar back to 0.
void CToolDlg::ShowPlayerState(std::int32_t entry, const std::string& text, bool enable) {
  if (entry != 1) return;
  statusText.Enable(enable);
  statusText.SetText(text);
  progressBar.Enable(enable);
  progressBar.SetRange(0, 100);
  progressBar.SetPos(0);
}

// Returns the index just before the first removable or absent letter, so that adding 1 lands on
// it. With C: and D: fixed and E: removable it returns 3; with no such letter it returns 25, and a
// scan from there covers nothing.
std::int32_t CToolDlg::FindScanStart() {
  int i = kFirstScannedLetter;
  for (; i < kLetterCount; ++i) {
    const platform::DriveType type = environment_.volumes->TypeOf(static_cast<char>('A' + i));
    if (type == platform::DriveType::Removable || type == platform::DriveType::NoRootDir) break;
  }
  return i - 1;
}

// Stricter than an arrival event: the letter must be removable as well as answer, and the type is
// tested first so that other drives are not queried for space.
void CToolDlg::ScanForPlayer() {
  int i = scanFrom + 1;
  for (; i < kLetterCount; ++i) {
    const char letter = static_cast<char>('A' + i);
    if (environment_.volumes->TypeOf(letter) == platform::DriveType::Removable &&
        AnswersFreeSpace(*environment_.volumes, letter)) {
      break;
    }
  }
  const bool found = i < kLetterCount;
  if (found) {
    for (int entry = 0; entry < PLAYER_COUNT; ++entry) {
      if (driveSlots[entry].mark != 0) continue;
      driveSlots[entry].mark = entry + 1;
      driveSlots[entry].letter = static_cast<char>('A' + i);
      ShowPlayerState(entry + 1, Kit().LoadString(IDS_CONNECTED), true);
      break;
    }
  }
  startButton.Enable(found);
  const std::string notConnected = Kit().LoadString(IDS_NOT_CONNECTED);
  // An enabled text means a player is already shown as connected, and that wording must stay.
  if (!statusText.IsEnabled()) statusText.SetText(notConnected);
}

}  // namespace kma::ui
