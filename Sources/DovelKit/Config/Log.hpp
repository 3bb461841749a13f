#pragma once

#include <string>
#include <string_view>

namespace dovel {

enum class LogLevel { info, error };

// A small log to standard error: each line carries its subsystem, category
// and level, "[subsystem/category] level: message". Messages often hold
// values from the network (decoded path parameters, names), so each is
// written through escapedLogText: one message is always one line. Callers
// never pass a token, a secret or a pairing link.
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

// `text` with every control character escaped, so that it cannot end a log
// line or forge another: "\n", "\r", "\t" and "\\" for those four, "\xHH"
// for the other C0 controls and DEL, "\u{HHHH}" for the C1 controls and the
// Unicode line and paragraph separators.
std::string escapedLogText(std::string_view text);

}  // namespace dovel
