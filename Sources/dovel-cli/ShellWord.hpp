#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// Whether the terminal's character set is UTF-8, as the locale that the
// environment names (LC_ALL, LC_CTYPE, LANG) says; a locale that is not
// installed counts as not UTF-8, as it does for the shell.
enum class TerminalCharset { utf8, other };

// The charset of this process's environment, read once.
TerminalCharset terminalCharset();

// The one form in which the tool prints a name, a path, an id or an argument
// it echoes, in listings, messages, errors and suggested commands: one word
// that bash and zsh read back as exactly `text`.
// - As written, when it is not empty, does not start with "=" and holds
//   only letters, digits, @%+=:,./_- and, in a UTF-8 terminal, characters
//   past ASCII that print as themselves.
// - In single quotes when it also holds the space or a character the shell
//   reads (each ' written '\'').
// - As $'…' when it holds anything else: a control character, a blank other
//   than the space, a line or paragraph separator, a character that shows
//   nothing (see charactersShownEscaped), bytes that are not UTF-8, and in a
//   terminal that is not UTF-8 every byte past ASCII. Those are written as
//   the escapes of their bytes ("\n", "\x1b", "\xe2\x80\x8b"), a backslash
//   and a quote as "\\" and "\'". Such a word is plain ASCII wherever a byte
//   past ASCII could join the backslash after it into one character of the
//   terminal's set (Big5, GBK), and reads back the same in every locale.
//   A NUL, which no argument can carry, is written "\xc0\x80" (its overlong
//   form, which no UTF-8 text holds); wordAsName reads it back.
// Two names that differ never print alike, nor two paths (a name is UTF-8, a
// path holds no NUL).
std::string shellWord(std::string_view text, TerminalCharset charset = terminalCharset());

// The name a command was given: `word` with each "\xc0\x80" that shellWord
// wrote for a NUL read back as NUL.
std::string wordAsName(std::string_view word);

// A command to show as advice: "dovel", `command` (its words as typed,
// "db get"), then `arguments` and `options`, each argument printed by
// shellWord. When an argument would read as an option or a request for
// help ("-h", "--name"), the options come first and "--" stands before the
// arguments. An option is its key and its value ("--name", "Clock"); a value
// that starts with "-" is joined to the key by "=".
struct ShownOption {
  std::string key;
  std::string value;
};
std::string suggestedCommand(std::string_view command, const std::vector<std::string>& arguments,
                             const std::vector<ShownOption>& options = {});

}  // namespace dovel
