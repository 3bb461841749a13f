#include "DovelKit/Config/Log.hpp"

#include <cstdio>
#include <mutex>

namespace dovel {

namespace {

std::mutex& lineMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Log::Log(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Log::info(std::string_view message) const { write(LogLevel::info, message); }

void Log::error(std::string_view message) const { write(LogLevel::error, message); }

void Log::write(LogLevel level, std::string_view message) const {
  std::string line = "[" + subsystem_ + "/" + category_ + "] ";
  line += level == LogLevel::info ? "info: " : "error: ";
  line += message;
  line += '\n';
  std::lock_guard lock(lineMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace dovel
