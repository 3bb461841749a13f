#pragma once

#include <string>
#include <string_view>

namespace dovel {

// A failure a command reports: the complete message, shown after "dovel: ".
struct CLIError {
  std::string description;
};

// How escapedControls writes what it escapes: for people ("\n", "\u001b",
// "\u202e", one code point past U+FFFF: "\U00013430"); inside JSON strings,
// where past U+FFFF takes a surrogate pair ("\ud80d\udc30") and the JSON
// stays valid; or as a shell's $'…' reads it back in any locale ("\n",
// "\x1b", "\xe2\x80\xae").
enum class EscapeForm { text, json, shellBytes };

// `text` with every control character (C0, DEL, C1), every line or
// paragraph separator and every character that shows nothing where it
// stands (a direction mark or override, a joiner that joins nothing; see
// charactersShownEscaped) escaped, so that names and notes from the hub cannot
// move the cursor, retitle the window, split a line, reorder it or hide a
// character that tells two names apart. Bytes that are not UTF-8 (in a
// file's name) are written "\xe9", except in the json form; other bytes stay
// as they are.
std::string escapedControls(std::string_view text, EscapeForm form = EscapeForm::text);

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

// Puts /dev/null where a standard stream was closed, before anything else
// is opened; output to a closed standard output then counts as failed.
void holdStandardStreams();

// The exit status of a run that would end with `status`: 1, after saying
// why, when anything written to standard output was lost.
[[nodiscard]] int finishOutput(int status);

}  // namespace dovel
