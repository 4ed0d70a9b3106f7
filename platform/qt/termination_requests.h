#pragma once
// Requests to end the program that come as signals (SIGTERM from a session that ends or from
// `kill`, SIGHUP from a closed terminal, SIGINT from Ctrl+C) become what the window's close box
// does: a window that refuses to close while it works stays and says why, an idle one closes.

namespace kma::qt {

// Installs the handlers; call once the application object exists. False when they cannot be
// installed (the signals then end the program as usual).
bool CloseWindowOnTerminationRequests();

}  // namespace kma::qt
