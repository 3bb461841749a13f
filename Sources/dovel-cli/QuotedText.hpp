#pragma once

#include <string>
#include <string_view>

namespace dovel {

// `text` as HTML text or an attribute value: &, <, >, " and ' as references.
std::string htmlEscaped(std::string_view text);

// `text` as one word for a shell: unchanged when it is made of letters,
// digits and @%+=:,./_- only (and is not empty), else in single quotes,
// each ' written as '\''. Text holding a character that escapedControls
// escapes (a line feed, a tab, a bidi control, a joiner that joins nothing,
// a byte that is not UTF-8) is written as $'…' with its bytes escaped ("\n",
// "\xe2\x80\xae"), which bash, zsh and ksh read back as the character
// whatever the locale, so the word stays one printed line and still pastes
// as the same text.
std::string shellQuoted(std::string_view text);

// A name or a file's path as a line for people shows it: as written when
// every character of it prints as itself, else as $'…' with each backslash
// and quote escaped and what escapedControls escapes as its bytes' escapes
// ("\xe2\x80\x8b", "\n", "\xe9" for a byte that is not UTF-8), which bash
// and zsh read back as the text in any locale. No two texts show alike:
// "Zw\u200bsp" typed with a backslash shows as written, "Zw" U+200B "sp" as
// $'Zw\xe2\x80\x8bsp'. A text that starts with $' shows in that form too.
std::string shownText(std::string_view text);

// shownText where a message quotes it: 'as written', or the $'…' form.
std::string quotedText(std::string_view text);

}  // namespace dovel
