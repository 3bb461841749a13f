#include "DovelServer/Relay/RelayedLines.hpp"

#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

namespace {

// The length of the terminator at `at`, 0 when none, -1 when `text` ends
// inside what may be one.
int terminatorAt(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  switch (byte(at)) {
    case '\n':
    case '\r':
    case '\v':
    case '\f':
      return 1;
    case 0xC2:
      if (at + 1 >= text.size()) return -1;
      return byte(at + 1) == 0x85 ? 2 : 0;
    case 0xE2:
      if (at + 1 >= text.size()) return -1;
      if (byte(at + 1) != 0x80) return 0;
      if (at + 2 >= text.size()) return -1;
      return byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9 ? 3 : 0;
    default:
      return 0;
  }
}

}  // namespace

RelayedLines::Fed RelayedLines::emit(std::string_view line, const LineHandler& onLine) {
  if (line.size() > maxLineBytes_) return Fed::tooLong;
  if (line.empty()) return Fed::ok;
  return onLine(repairedUTF8(line)) ? Fed::ok : Fed::stopped;
}

RelayedLines::Fed RelayedLines::feed(std::string_view bytes, const LineHandler& onLine) {
  pending_.append(bytes);
  std::size_t start = 0;
  std::size_t at = scanned_;
  while (at < pending_.size()) {
    if (afterCR_) {
      afterCR_ = false;
      if (pending_[at] == '\n' && at == start) {
        start = ++at;
        continue;
      }
    }
    int length = terminatorAt(pending_, at);
    if (length < 0) break;  // wait for the rest of a possible terminator
    if (length == 0) {
      ++at;
      continue;
    }
    afterCR_ = pending_[at] == '\r';
    if (auto fed = emit(std::string_view(pending_).substr(start, at - start), onLine); fed != Fed::ok) return fed;
    at += static_cast<std::size_t>(length);
    start = at;
  }
  pending_.erase(0, start);
  scanned_ = at - start;
  return scanned_ > maxLineBytes_ ? Fed::tooLong : Fed::ok;
}

RelayedLines::Fed RelayedLines::finish(const LineHandler& onLine) {
  auto last = std::move(pending_);
  pending_.clear();
  scanned_ = 0;
  return emit(last, onLine);
}

}  // namespace dovel
