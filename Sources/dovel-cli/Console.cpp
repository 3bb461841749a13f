#include "dovel-cli/Console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DovelKit/Text/UTF8Sequence.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"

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

void appendByteEscape(std::string& out, unsigned char byte) {
  constexpr char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[byte >> 4];
  out += hex[byte & 0xf];
}

// A control character as the escape a script or a person reads: "\n",
// "\u001b" for people and JSON; "\n", "\x1b" for a shell's $'…'.
void appendControlEscape(std::string& out, unsigned char byte, EscapeForm form) {
  switch (byte) {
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
      if (form != EscapeForm::shellBytes) return appendUnicodeEscape(out, byte, UnicodeEscape::json);
      appendByteEscape(out, byte);
  }
}

// A character that shows nothing: its code point for people and JSON, its
// bytes for a shell, which reads \u as a character only in a UTF-8 locale.
void appendUnseenEscape(std::string& out, std::string_view bytes, char32_t code, EscapeForm form) {
  if (form == EscapeForm::text) return appendUnicodeEscape(out, code, UnicodeEscape::text);
  if (form == EscapeForm::json) return appendUnicodeEscape(out, code, UnicodeEscape::json);
  for (char byte : bytes) appendControlEscape(out, static_cast<unsigned char>(byte), form);
}

}  // namespace

std::string escapedControls(std::string_view text, EscapeForm form) {
  std::string out;
  out.reserve(text.size());
  auto unseen = charactersShownEscaped(text);
  auto nextUnseen = unseen.begin();
  for (std::size_t index = 0; index < text.size(); ++index) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7f) {
      appendControlEscape(out, byte, form);
    } else if (byte == 0xc2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[index + 1]) <= 0x9f) {
      // U+0080 to U+009F in UTF-8: some terminals take U+009B as CSI.
      if (form == EscapeForm::shellBytes) appendControlEscape(out, byte, form);
      appendControlEscape(out, static_cast<unsigned char>(text[++index]), form);
    } else if (nextUnseen != unseen.end() && nextUnseen->offset == index) {
      appendUnseenEscape(out, text.substr(index, nextUnseen->length), nextUnseen->code, form);
      index += nextUnseen->length - 1;
      ++nextUnseen;
    } else if (byte >= 0x80) {
      // One character whole; bytes that are not UTF-8 (a file's name), which
      // a terminal would show as U+FFFD, as the bytes they are.
      std::size_t invalid = 0;
      auto length = utf8SequenceLength(text.substr(index), invalid);
      auto bytes = text.substr(index, length == 0 ? invalid : length);
      if (length == 0 && form != EscapeForm::json) {
        for (char c : bytes) appendByteEscape(out, static_cast<unsigned char>(c));
      } else {
        out += bytes;
      }
      index += bytes.size() - 1;
    } else {
      out += text[index];
    }
  }
  return out;
}

void note(std::string_view message) { writeAll(STDERR_FILENO, escapedControls(message) + "\n"); }

void printResult(std::string_view text, EscapeForm form) { writeOutput(escapedControls(text, form) + "\n"); }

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
