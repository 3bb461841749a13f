#include "dovel-cli/Console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

void note(std::string_view message) { writeAll(STDERR_FILENO, escapedControls(message) + "\n"); }

void printResult(std::string_view text, EscapeForm form) { writeOutput(escapedControls(text, form) + "\n"); }

int die(std::string_view message) {
  writeAll(STDERR_FILENO, "dovel: " + escapedControls(message) + "\n");
  return 1;
}

void printVerbatim(std::string_view text) { writeOutput(std::string(text) + "\n"); }

void noteVerbatim(std::string_view text) { writeAll(STDERR_FILENO, std::string(text) + "\n"); }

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
