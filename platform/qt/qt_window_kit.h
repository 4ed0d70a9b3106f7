#pragma once
// The window kit on Qt 6 Widgets. The dialogs are built from the templates (dialog units
// converted with the dialog font's metrics), the window menu is the dialog's context menu
// (right button, or Alt+Space), and calls from other threads reach the window thread as
// queued calls that the caller waits for.

#include <memory>
#include <string>

#include "platform/dialog_template.h"
#include "platform/window_kit.h"

namespace kma::qt {

// Makes the toolkit's application object from the program's arguments, taking out those that
// are the toolkit's own (argc and argv must live as long as the kit), unless the process has
// one already. The calling thread becomes the window thread.
std::unique_ptr<kit::WindowKit> OpenQtWindowKit(int& argc, char** argv,
                                                const kit::Resources& resources,
                                                std::string appName);

}  // namespace kma::qt
