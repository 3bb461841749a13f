#include "dovel-cli/Console.hpp"

#include <unistd.h>

#include <cstdio>

namespace dovel {
namespace {

void writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    auto written = ::write(descriptor, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void appendEscape(std::string& out, unsigned code) {
  constexpr char hex[] = "0123456789abcdef";
  switch (code) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += hex[code >> 4];
      out += hex[code & 0xf];
  }
}

}  // namespace

std::string escapedControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7f) {
      appendEscape(out, byte);
    } else if (byte == 0xc2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[index + 1]) <= 0x9f) {
      // U+0080 to U+009F in UTF-8: some terminals take U+009B as CSI.
      appendEscape(out, static_cast<unsigned char>(text[++index]));
    } else {
      out += text[index];
    }
  }
  return out;
}

void note(std::string_view message) { writeAll(STDERR_FILENO, escapedControls(message) + "\n"); }

void printResult(std::string_view text) {
  std::fflush(stdout);
  writeAll(STDOUT_FILENO, escapedControls(text) + "\n");
}

int die(std::string_view message) {
  writeAll(STDERR_FILENO, "dovel: " + escapedControls(message) + "\n");
  return 1;
}

void printVerbatim(std::string_view text) {
  std::fflush(stdout);
  writeAll(STDOUT_FILENO, std::string(text) + "\n");
}

}  // namespace dovel
