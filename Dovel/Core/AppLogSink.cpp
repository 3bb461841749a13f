#include "Dovel/Core/AppLogSink.hpp"

#include <cstdio>
#include <string>

#include "Dovel/Core/AppLog.hpp"

namespace dovel {

LogSink appLogSink() {
  return [](std::string_view line) { appLog().info(line); };
}

LogSink plainLogSink() {
  return [](std::string_view line) {
    // One write per line, so lines from several threads never interleave.
    const std::string text = std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
}

}  // namespace dovel
