#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dovel/WhatRuns/SummaryParts.hpp"
#include "Dovel/WhatRuns/WhatRunsText.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelServer/Actions/AppResolver.hpp"

namespace dovel {

// What a launch action's app is on this computer, as the desktop's files
// say. Reading them takes time: off the controller's thread.
struct LaunchTarget {
  bool found = false;  // something here starts it
  // The name the desktop gives what starts: an entry's Name (empty for an
  // entry without one); none for a program found as a path or on PATH.
  std::optional<std::string> name;
  friend bool operator==(const LaunchTarget&, const LaunchTarget&) = default;
};
LaunchTarget launchTarget(std::string_view app, const AppSearchPaths& paths);

// A launch action's app to what it is here.
using LaunchTargets = std::map<std::string, LaunchTarget>;
// Each launch action's app among `actions`, to what it is here.
LaunchTargets launchTargets(const std::vector<ActionDefinition>& actions, const AppSearchPaths& paths);

// What a launch action starts, as the desktop names it (`target`): "Launch
// Thunderbird (mail links)" for a type, "Launch Sound Recorder" for an
// entry; a program found as a path or on PATH without an entry as it is
// run ("Launch mkfs.ext4", "Launch /opt/tool"); plainly said when nothing
// here opens it. An entry's id that nothing here names reads as words,
// never as the id: "Launch Sound Recorder (not on this computer)" for
// org.gnome.SoundRecorder, "Launch Sketchpad (not on this computer)" for
// sketchpad.desktop. What runs shows as `shown` shows it. Worded by the
// installed translators, as the views' own texts are.
ShownText launchSummary(std::string_view app, const LaunchTarget& target, SummaryParts& shown);

}  // namespace dovel
