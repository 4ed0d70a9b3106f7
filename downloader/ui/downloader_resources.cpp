#include "downloader/ui/downloader_resources.h"

#include "downloader/job/texts.h"
#include "downloader/ui/player_icon.h"
#include "downloader/ui/resource_ids.h"

namespace kma::ui {
namespace {

using kit::ControlKind;
using kit::ControlTemplate;
using kit::DialogTemplate;

constexpr char kDialogFont[] = "宋体";
constexpr int kDialogPointSize = 9;

constexpr ControlTemplate kAboutControls[] = {
    {.id = -1,
     .kind = ControlKind::Icon,
     .text = {},
     .x = 11,
     .y = 17,
     .cx = 20,
     .cy = 20,
     .style = 0,
     .iconId = IDR_MAINFRAME},
    {.id = -1,
     .kind = ControlKind::StaticText,
     .text = "Downloader 2.01 版",
     .x = 40,
     .y = 10,
     .cx = 119,
     .cy = 8,
     .style = kit::kNoPrefix},
    {.id = -1,
     .kind = ControlKind::StaticText,
     .text = "KMA2700 播放器系统工具",
     .x = 40,
     .y = 25,
     .cx = 119,
     .cy = 8},
    {.id = kit::kIdOk,
     .kind = ControlKind::DefaultPushButton,
     .text = "确定",
     .x = 178,
     .y = 7,
     .cx = 50,
     .cy = 14,
     .style = kit::kTabStop},
};

// The Start button first and the group box last: the group box lies beneath the others.
constexpr ControlTemplate kToolControls[] = {
    {.id = IDC_START,
     .kind = ControlKind::PushButton,
     .text = "开始下载",
     .x = 105,
     .y = 100,
     .cx = 50,
     .cy = 14,
     .style = kit::kTabStop},
    {.id = IDC_PROGRESS,
     .kind = ControlKind::ProgressBar,
     .text = {},
     .x = 20,
     .y = 57,
     .cx = 221,
     .cy = 16,
     .style = kit::kBorder | kit::kDisabled},
    {.id = IDC_STATUS,
     .kind = ControlKind::StaticText,
     .text = "状态：",
     .x = 20,
     .y = 37,
     .cx = 108,
     .cy = 8,
     .style = kit::kDisabled},
    {.id = IDC_DEVICE_GROUP,
     .kind = ControlKind::GroupBox,
     .text = "设备",
     .x = 7,
     .y = 7,
     .cx = 248,
     .cy = 79,
     .style = kit::kCaptionCentred},
};

// One tile of the station window: a player's place and chip, its step, its bar, its time, its
// result (coloured) and what to do next.
constexpr ControlTemplate kStationTileControls[] = {
    {.id = IDC_TILE_NAME,
     .kind = ControlKind::StaticText,
     .text = {},
     .x = 4,
     .y = 3,
     .cx = 132,
     .cy = 9,
     .style = kit::kNoPrefix},
    {.id = IDC_TILE_STEP,
     .kind = ControlKind::StaticText,
     .text = {},
     .x = 4,
     .y = 13,
     .cx = 132,
     .cy = 9,
     .style = kit::kNoPrefix},
    {.id = IDC_TILE_PROGRESS,
     .kind = ControlKind::ProgressBar,
     .text = {},
     .x = 4,
     .y = 24,
     .cx = 132,
     .cy = 9,
     .style = kit::kBorder},
    {.id = IDC_TILE_TIME,
     .kind = ControlKind::StaticText,
     .text = {},
     .x = 4,
     .y = 36,
     .cx = 132,
     .cy = 9,
     .style = kit::kNoPrefix},
    {.id = IDC_TILE_RESULT,
     .kind = ControlKind::StaticText,
     .text = {},
     .x = 4,
     .y = 47,
     .cx = 132,
     .cy = 12,
     .style = kit::kNoPrefix},
    {.id = IDC_TILE_HINT,
     .kind = ControlKind::StaticText,
     .text = {},
     .x = 4,
     .y = 61,
     .cx = 132,
     .cy = 9,
     .style = kit::kNoPrefix},
};

constexpr kit::TileTemplate kStationTile{
    .cx = 140, .cy = 74, .gap = 4, .controls = kStationTileControls};

constexpr ControlTemplate kStationControls[] = {
    {.id = IDC_STATION_IMAGES,
     .kind = ControlKind::StaticText,
     .text = {},
     .x = 7,
     .y = 6,
     .cx = 450,
     .cy = 35,
     .style = kit::kNoPrefix},
    {.id = IDC_STATION_COUNTS,
     .kind = ControlKind::StaticText,
     .text = {},
     .x = 7,
     .y = 44,
     .cx = 450,
     .cy = 10,
     .style = kit::kNoPrefix},
    {.id = IDC_STATION_TILES,
     .kind = ControlKind::TileGrid,
     .text = {},
     .x = 7,
     .y = 58,
     .cx = 450,
     .cy = 185,
     .style = 0,
     .iconId = 0,
     .tile = &kStationTile},
};

constexpr DialogTemplate kDialogs[] = {
    {.id = IDD_ABOUTBOX,
     .caption = "关于 Downloader",
     .fontFace = kDialogFont,
     .pointSize = kDialogPointSize,
     .cx = 235,
     .cy = 55,
     .style = kit::kCaption | kit::kSystemMenu | kit::kModalFrame,
     .controls = kAboutControls},
    {.id = IDD_TOOL_DIALOG,
     .caption = "KMA2700 系统工具ORB Client V2.01",
     .fontFace = kDialogFont,
     .pointSize = kDialogPointSize,
     .cx = 262,
     .cy = 129,
     .style = kit::kCaption | kit::kSystemMenu | kit::kMinimizeBox | kit::kModalFrame |
              kit::kVisible | kit::kAppWindow,
     .controls = kToolControls},
    {.id = IDD_STATION_DIALOG,
     .caption = "KMA2700 批量下载站",
     .fontFace = kDialogFont,
     .pointSize = kDialogPointSize,
     .cx = 464,
     .cy = 250,
     .style = kit::kCaption | kit::kSystemMenu | kit::kMinimizeBox | kit::kResizable |
              kit::kVisible | kit::kAppWindow,
     .controls = kStationControls},
};

constexpr kit::StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "关于 Downloader(&A)..."},
    {IDS_NOT_CONNECTED, "状态：未连接"},
    {IDS_CONNECTED, "状态：已连接"},
    {IDS_OPEN_FAILED, "磁盘设备创建或打开失败！"},
    {IDS_FLASH_INIT_ERROR, texts::kFlashInitError},
    {IDS_STILL_RUNNING, "上一次下载还没有结束，请等它结束后再开始下载！"},
    {IDS_CLOSE_WHILE_RUNNING,
     "正在下载，请等下载结束后再关闭！现在关闭会使播放器的闪存只写了一半，播放器将无法使用。"},
};

const kit::IconResource kIcons[] = {
    {IDR_MAINFRAME, kPlayerIconImages},
};

}  // namespace

const kit::Resources& DownloaderResources() {
  static const kit::Resources resources{kDialogs, kStrings, kIcons};
  return resources;
}

}  // namespace kma::ui
