#pragma once

#include <functional>
#include <string_view>

namespace dovel {

// Where a platform service writes its few log lines; the application hands
// in its own logger. An empty sink drops the lines.
using LogSink = std::function<void(std::string_view line)>;

}  // namespace dovel
