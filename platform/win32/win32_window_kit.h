#pragma once
// The window kit on Win32. Each dialog is built from its template as an in-memory DLGTEMPLATE
// and run with DialogBoxIndirectParamW; the controls are the system's own (Button, Static,
// msctls_progress32) but for tile grids, a window class of the kit's (tile_grid.h). Static texts
// get colours of their own through WM_CTLCOLORSTATIC. Texts are UTF-8 in the program and UTF-16 at
// the wide API. Icons are the program's icon resources (IMAGE_ICON, by number); strings come from
// the template data. Calls from other threads reach the window thread as sent window messages,
// which the caller waits for; once a window has ended they do nothing.

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/window_kit.h"
// After the kit: the system's headers name their narrow and wide functions through macros that
// would rename the kit's members of the same names (MessageBox, LoadString, LoadIcon).
#include <windows.h>
#undef MessageBox
#undef LoadString
#undef LoadIcon

namespace kma::platform::win32 {

struct Win32KitOptions {
  // Hand the WM_DEVICECHANGE messages that a dialog's window receives (the system broadcasts
  // volume arrivals and removals to top-level windows) to its OnDeviceChange. A program that
  // sets this gives its dialogs no volume notice source of the system's, so that no notice is
  // handled twice.
  bool deliverDeviceChanges = false;
};

// Registers the common controls (the progress bar) for the process. The calling thread becomes
// the window thread.
std::unique_ptr<kit::WindowKit> OpenWin32WindowKit(const kit::Resources& resources,
                                                   std::string appName,
                                                   Win32KitOptions options = {});

// The window of a running dialog of this kit; null for any other.
HWND WindowHandleOf(const kit::Dialog* dialog);

// The window style of a control made from `control`: WS_CHILD, WS_VISIBLE and the style bits of
// its kind and template.
DWORD ControlWindowStyle(const kit::ControlTemplate& control);

// The DLGTEMPLATE (with DS_SETFONT) of `dialogTemplate`, as the bytes DialogBoxIndirectParamW
// reads: the header, the caption and font in UTF-16, then each control, DWORD-aligned.
std::vector<WORD> BuildDialogTemplate(const kit::DialogTemplate& dialogTemplate);

}  // namespace kma::platform::win32
