#pragma once

#include <filesystem>
#include <string>

namespace dovel {

// The name people gave this computer: the pretty host name of
// /etc/machine-info (or `machineInfo`), else the host name, else
// "Computer". Reads the file on every call.
std::string computerName(const std::filesystem::path& machineInfo = "/etc/machine-info");

}  // namespace dovel
