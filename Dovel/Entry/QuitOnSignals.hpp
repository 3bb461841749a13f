#pragma once

namespace dovel {

// SIGTERM and SIGINT quit the application's event loop, so the hub stops
// and the stores finish their writes instead of being cut off. Call once,
// on the GUI thread, after the application object exists.
void quitOnSignals();

}  // namespace dovel
