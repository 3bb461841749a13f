#pragma once

namespace dovel {

// Starts the services over one HubController, shows the QML views and runs
// until the tray menu quits; main's exit status.
int runApplication(int argc, char** argv);

}  // namespace dovel
