// Resource identifiers of the Remover. Shared by the resource script and the C++ sources, so it
// holds nothing but #define lines.
#pragma once

// The application's own resources.
#define IDD_ABOUTBOX 100
#define IDR_MAINFRAME 128  // menu, toolbar, toolbar bitmap, icon and document strings

// The class library's standard commands, prompts and strings.
#define ID_SEPARATOR 0
#define IDS_APP_TITLE 57344     // 0xE000, the application title
#define IDS_IDLE_MESSAGE 57345  // 0xE001, the status bar's message when nothing happens
#define ID_FILE_NEW 57600       // 0xE100
#define ID_FILE_OPEN 57601
#define ID_FILE_CLOSE 57602
#define ID_FILE_SAVE 57603
#define ID_FILE_SAVE_AS 57604
#define ID_FILE_PAGE_SETUP 57605
#define ID_FILE_PRINT_SETUP 57606
#define ID_FILE_PRINT 57607
#define ID_FILE_PRINT_PREVIEW 57609
#define ID_FILE_MRU_FILE1 57616  // 0xE110
#define ID_EDIT_COPY 57634       // 0xE122
#define ID_EDIT_CUT 57635
#define ID_EDIT_PASTE 57637
#define ID_EDIT_UNDO 57643
#define ID_APP_ABOUT 57664  // 0xE140
#define ID_APP_EXIT 57665
#define ID_INDICATOR_CAPS 59137  // 0xE701
#define ID_INDICATOR_NUM 59138
#define ID_INDICATOR_SCRL 59139
#define ID_VIEW_TOOLBAR 59392  // 0xE800
#define ID_VIEW_STATUS_BAR 59393

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
