#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Dovel/WhatRuns/WhatRunsText.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelServer/Actions/AppResolver.hpp"

namespace dovel {

// What a launch action starts, as the desktop names it: "Launch Thunderbird
// (mail links)" for a type, "Launch Sound Recorder" for an entry; a program
// found as a path or on PATH without an entry as it is run ("Launch
// mkfs.ext4", "Launch /opt/tool"); plainly said when nothing here opens it.
// An entry's id that nothing here names reads as words, never as the id:
// "Launch Sound Recorder (not on this computer)" for org.gnome.SoundRecorder,
// "Launch Sketchpad (not on this computer)" for sketchpad.desktop.
// What runs shows as whatRunsPieces shows it. Worded by the installed
// translators, as the views' own texts are. Reads the desktop's files: off
// the controller's thread.
ShownText launchSummary(std::string_view app, const AppSearchPaths& paths);

// A launch action's app to its summary.
using LaunchSummaries = std::map<std::string, ShownText>;

// Each launch action's app among `actions`, to its summary.
LaunchSummaries launchSummaries(const std::vector<ActionDefinition>& actions, const AppSearchPaths& paths);

}  // namespace dovel
