#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dovel {

// Starts `executable` with `arguments` (argv[1...]) and no shell, detached
// in a session of its own: the child inherits standard input, output and
// error but no other descriptor, gets this process's environment with
// `environment` set on top (replacing variables of the same name), and is
// reaped when it ends so it never lingers as a zombie. Its exit status is
// not looked at. Returns false when the process could not be started.
bool launchDetached(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace dovel
