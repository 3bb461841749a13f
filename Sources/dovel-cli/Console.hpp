#pragma once

#include <string>
#include <string_view>

namespace dovel {

// A failure a command reports: the complete message, shown after "dovel: ".
struct CLIError {
  std::string description;
};

// Progress and confirmation lines: the message and a line feed on standard
// error, unbuffered, with no prefix.
void note(std::string_view message);

// A result a script may read: the text and a line feed on standard output,
// written at once.
void printResult(std::string_view text);

// Writes "dovel: <message>" to standard error and returns the exit status 1
// for the command to return.
[[nodiscard]] int die(std::string_view message);

}  // namespace dovel
