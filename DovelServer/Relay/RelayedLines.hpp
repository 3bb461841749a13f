#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dovel {

// Splits a byte stream into lines as it arrives. A line ends at LF, CR,
// CR LF (one end), VT, FF, U+0085, U+2028 or U+2029; the terminator is not
// part of the line, empty lines give nothing, and bytes that are not UTF-8
// become U+FFFD. Each line is handed on as soon as its end has arrived.
class RelayedLines {
 public:
  using LineHandler = std::function<bool(const std::string& line)>;

  // Hands on every line completed by `bytes`; stops and returns false when
  // the handler does.
  bool feed(std::string_view bytes, const LineHandler& onLine);
  // The last line, when it had no terminator.
  bool finish(const LineHandler& onLine);

 private:
  bool emit(std::string_view line, const LineHandler& onLine);

  std::string pending_;
  bool afterCR_ = false;  // a LF right after a CR ends nothing
};

}  // namespace dovel
