#pragma once
// Numbers of the Downloader's dialogs, controls, strings, icon and menu items.

#include <cstdint>

namespace kma::ui {

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TOOL_DIALOG = 102;
inline constexpr int IDD_STATION_DIALOG = 104;

// Controls of the main dialog.
inline constexpr int IDC_START = 1000;
inline constexpr int IDC_PROGRESS = 1007;
inline constexpr int IDC_DEVICE_GROUP = 1017;
inline constexpr int IDC_STATUS = 1027;

// Controls of the station window, and of each of its tiles.
inline constexpr int IDC_STATION_IMAGES = 1100;
inline constexpr int IDC_STATION_COUNTS = 1101;
inline constexpr int IDC_STATION_TILES = 1102;
inline constexpr int IDC_TILE_NAME = 1110;
inline constexpr int IDC_TILE_STEP = 1111;
inline constexpr int IDC_TILE_PROGRESS = 1112;
inline constexpr int IDC_TILE_TIME = 1113;
inline constexpr int IDC_TILE_RESULT = 1114;
inline constexpr int IDC_TILE_HINT = 1115;

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDS_NOT_CONNECTED = 102;
inline constexpr int IDS_CONNECTED = 103;
inline constexpr int IDS_OPEN_FAILED = 109;
inline constexpr int IDS_FLASH_INIT_ERROR = 110;
inline constexpr int IDS_STILL_RUNNING = 111;
inline constexpr int IDS_CLOSE_WHILE_RUNNING = 112;

// The program's icon.
inline constexpr int IDR_MAINFRAME = 128;

// The window menu's About item.
inline constexpr std::uint32_t IDM_ABOUTBOX = 16;

}  // namespace kma::ui
