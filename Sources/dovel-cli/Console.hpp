#pragma once

#include <string>
#include <string_view>

#include "DovelKit/Text/EscapedControls.hpp"

namespace dovel {

// A failure a command reports: the complete message, shown after "dovel: ".
struct CLIError {
  std::string description;
};

// The functions below write one line each; control characters in what they
// are given are escaped.

// Progress and confirmation lines: the message and a line feed on standard
// error, unbuffered, with no prefix.
void note(std::string_view message);

// A result a script may read: the text and a line feed on standard output,
// written at once, escaped in `form` (json for a JSON document). A failed
// write is remembered for finishOutput.
void printResult(std::string_view text, EscapeForm form = EscapeForm::text);

// Writes "dovel: <message>" to standard error and returns the exit status 1
// for the command to return.
[[nodiscard]] int die(std::string_view message);

// Our own multi-line text (the usage) and a line feed on standard output, as given.
void printVerbatim(std::string_view text);
// The same on standard error.
void noteVerbatim(std::string_view text);

// Puts /dev/null where a standard stream was closed, before anything else
// is opened; output to a closed standard output then counts as failed.
void holdStandardStreams();

// The exit status of a run that would end with `status`: 1, after saying
// why, when anything written to standard output was lost.
[[nodiscard]] int finishOutput(int status);

}  // namespace dovel
