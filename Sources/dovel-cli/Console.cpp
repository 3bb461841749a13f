#include "dovel-cli/Console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace dovel {
namespace {

// The error of the first write to standard output that failed; 0 while none has.
int outputError = 0;
// Standard output was closed when the process started.
bool outputClosed = false;

// 0 when all of `text` was written, else the error that stopped it.
int writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    auto written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Once a write has failed, later output is dropped: a part of it is no use.
void writeOutput(std::string_view text) {
  if (outputError != 0) return;
  if (outputClosed) {
    outputError = EBADF;
  } else if (std::fflush(stdout) != 0) {
    outputError = errno;
  } else {
    outputError = writeAll(STDOUT_FILENO, text);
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
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xf];
  }
}

struct BidiControl {
  unsigned code = 0;
  std::size_t length = 0;  // its bytes in UTF-8
};

// The bidirectional control starting at `index`: a mark (U+200E, U+200F,
// U+061C), an embedding or override (U+202A to U+202E) or an isolate
// (U+2066 to U+2069). They reorder the rest of the line: an id printed after
// a name would read reversed.
std::optional<BidiControl> bidiControlAt(std::string_view text, std::size_t index) {
  auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[index + offset]); };
  // U+061C in UTF-8 is D8 9C.
  if (index + 1 < text.size() && byte(0) == 0xd8 && byte(1) == 0x9c) return BidiControl{0x061c, 2};
  if (index + 2 >= text.size() || byte(0) != 0xe2) return std::nullopt;
  if ((byte(1) & 0xc0) != 0x80 || (byte(2) & 0xc0) != 0x80) return std::nullopt;
  unsigned code = 0x2000 | ((byte(1) & 0x3fu) << 6) | (byte(2) & 0x3fu);
  bool bidi =
      code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
  if (!bidi) return std::nullopt;
  return BidiControl{code, 3};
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
    } else if (auto bidi = bidiControlAt(text, index)) {
      appendEscape(out, bidi->code);
      index += bidi->length - 1;
    } else {
      out += text[index];
    }
  }
  return out;
}

void note(std::string_view message) { writeAll(STDERR_FILENO, escapedControls(message) + "\n"); }

void printResult(std::string_view text) { writeOutput(escapedControls(text) + "\n"); }

int die(std::string_view message) {
  writeAll(STDERR_FILENO, "dovel: " + escapedControls(message) + "\n");
  return 1;
}

void printVerbatim(std::string_view text) { writeOutput(std::string(text) + "\n"); }

void holdStandardStreams() {
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: a file or socket opened later
    // must not take its place and receive the output.
    if (::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY) != descriptor) continue;
    if (descriptor == STDOUT_FILENO) outputClosed = true;
  }
}

int finishOutput(int status) {
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno;
  if (outputError == 0) return status;
  // A script that saves the output must not go on as if it had it.
  return die(std::string("cannot write the output: ") + std::strerror(outputError));
}

}  // namespace dovel
