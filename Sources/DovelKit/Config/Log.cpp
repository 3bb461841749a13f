/*
 * Escapes each message so it stays on one line and writes it whole to standard error under a
 * single process-wide mutex, so concurrent lines never interleave. escapedLogText turns C0
 * controls, DEL, C1 controls and U+2028/U+2029 into visible escapes and copies all other bytes as
 * they are.
 */
#include "DovelKit/Config/Log.hpp"

#include <cstdio>
#include <mutex>

namespace dovel {

namespace {

std::mutex& lineMutex() {
  static std::mutex mutex;
  return mutex;
}

constexpr char kHex[] = "0123456789abcdef";

// The code point of a C1 control (U+0080...U+009F) or U+2028/U+2029 starting
// at `at`, as UTF-8; 0 for anything else.
char32_t lineBreakingCodePoint(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // A C1 control is 0xC2 followed by 0x80 to 0x9F, and that second byte equals the code point;
  // U+2028 is E2 80 A8, giving 0x2000 + 0x28.
  if (byte(at) == 0xc2 && at + 1 < text.size() && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9f) return byte(at + 1);
  if (byte(at) == 0xe2 && at + 2 < text.size() && byte(at + 1) == 0x80 &&
      (byte(at + 2) == 0xa8 || byte(at + 2) == 0xa9)) {
    return 0x2000 + (byte(at + 2) - 0x80);
  }
  return 0;
}

}  // namespace

std::string escapedLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    } else if (const char32_t code = c >= 0x80 ? lineBreakingCodePoint(text, i) : 0) {
      out += "\\u{";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xf]);
      out += '}';
      // Skips the rest of the sequence just escaped: two more bytes for U+2028/U+2029, one more
      // for a C1 control.
      i += code >= 0x2000 ? 2 : 1;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

Log::Log(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Log::info(std::string_view message) const { write(LogLevel::info, message); }

void Log::error(std::string_view message) const { write(LogLevel::error, message); }

void Log::write(LogLevel level, std::string_view message) const {
  std::string line = "[" + subsystem_ + "/" + category_ + "] ";
  line += level == LogLevel::info ? "info: " : "error: ";
  line += escapedLogText(message);
  line += '\n';
  // The line is built before locking, so the lock covers only the write and flush.
  std::lock_guard lock(lineMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace dovel
