#pragma once

#include <string>
#include <string_view>

namespace dovel {

// `text` as HTML text or an attribute value: &, <, >, " and ' as references.
std::string htmlEscaped(std::string_view text);

// `text` as one word for a shell: unchanged when it is made of letters,
// digits and @%+=:,./_- only (and is not empty), else in single quotes,
// each ' written as '\''. Text holding a character that escapedControls
// escapes (a line feed, a tab, a bidi control, a joiner that joins nothing)
// is written as $'…' with its bytes escaped ("\n", "\xe2\x80\xae"), which
// bash, zsh and ksh read back as the character whatever the locale, so the
// word stays one printed line and still pastes as the same text.
std::string shellQuoted(std::string_view text);

}  // namespace dovel
