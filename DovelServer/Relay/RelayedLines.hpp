#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace dovel {

// Splits an event stream into lines as it arrives. A line ends where the
// device's reader ends it, at LF, CR or CR LF (one end), and nowhere else:
// a value holding U+2028 or a form feed is one line. The terminator is not
// part of the line, empty lines give nothing, and bytes that are not UTF-8
// become U+FFFD. Each line is handed on as soon as its end has arrived.
// Each byte is scanned once, and a line longer than `maxLineBytes` is
// refused as soon as it grows past it, so that the cost is linear in the
// bytes and what is held is bounded.
class RelayedLines {
 public:
  using LineHandler = std::function<bool(const std::string& line)>;
  enum class Fed { ok, stopped, tooLong };

  explicit RelayedLines(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Hands on every line completed by `bytes`; `stopped` once the handler
  // returns false, `tooLong` once a line passes the bound (nothing more is
  // handed on then).
  Fed feed(std::string_view bytes, const LineHandler& onLine);
  // The last line, when it had no terminator.
  Fed finish(const LineHandler& onLine);
  // Bytes of the line not yet ended.
  [[nodiscard]] std::size_t pendingBytes() const { return pending_.size(); }

 private:
  Fed emit(std::string_view line, const LineHandler& onLine);

  const std::size_t maxLineBytes_;
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of pending_ known to hold no terminator
  bool afterCR_ = false;     // a LF right after a CR ends nothing
};

}  // namespace dovel
