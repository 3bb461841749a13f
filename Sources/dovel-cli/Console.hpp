#pragma once

#include <string>
#include <string_view>

namespace dovel {

// A failure a command reports: the complete message, shown after "dovel: ".
struct CLIError {
  std::string description;
};

// `text` with every control character (C0, DEL, C1) written as a JSON-style
// escape ("\n", "\u001b"), so that names and notes from the hub cannot move
// the cursor, retitle the window or split a line. Other bytes stay as they are.
std::string escapedControls(std::string_view text);

// The functions below write one line each; control characters in what they
// are given are escaped.

// Progress and confirmation lines: the message and a line feed on standard
// error, unbuffered, with no prefix.
void note(std::string_view message);

// A result a script may read: the text and a line feed on standard output,
// written at once.
void printResult(std::string_view text);

// Writes "dovel: <message>" to standard error and returns the exit status 1
// for the command to return.
[[nodiscard]] int die(std::string_view message);

// Our own multi-line text (the usage) and a line feed on standard output, as given.
void printVerbatim(std::string_view text);

}  // namespace dovel
