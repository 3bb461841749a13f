#pragma once

#include <string>
#include <string_view>

namespace dovel {

enum class LogLevel { info, error };

// A small log to standard error: each line carries its subsystem, category
// and level, "[subsystem/category] level: message". Callers never pass a
// token, a secret or a pairing link.
// Thread-safe: lines from several threads never interleave.
class Log {
 public:
  Log(std::string subsystem, std::string category);

  void info(std::string_view message) const;
  void error(std::string_view message) const;
  void write(LogLevel level, std::string_view message) const;

 private:
  const std::string subsystem_;
  const std::string category_;
};

}  // namespace dovel
