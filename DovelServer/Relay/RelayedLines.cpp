/*
 * Splits relayed bytes into lines. feed appends the new bytes and scans only what earlier calls
 * left unscanned. emit enforces the length bound, skips empty lines and repairs UTF-8 before
 * calling the handler. finish hands on whatever remains without a terminator.
 */
#include "DovelServer/Relay/RelayedLines.hpp"

#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {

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
    // The previous line ended in CR, so an LF at the very start of the next line is part of that
    // CR LF ending and is skipped.
    if (afterCR_) {
      afterCR_ = false;
      if (pending_[at] == '\n' && at == start) {
        start = ++at;
        continue;
      }
    }
    const char byte = pending_[at];
    if (byte != '\n' && byte != '\r') {
      ++at;
      continue;
    }
    afterCR_ = byte == '\r';
    if (auto fed = emit(std::string_view(pending_).substr(start, at - start), onLine); fed != Fed::ok) return fed;
    start = ++at;
  }
  pending_.erase(0, start);
  // What remains is one unended line; its length is kept so the next feed resumes scanning at the
  // new bytes only.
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
