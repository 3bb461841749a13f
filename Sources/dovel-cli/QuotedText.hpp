#pragma once

#include <string>
#include <string_view>

namespace dovel {

// `text` as HTML text or an attribute value: &, <, >, " and ' as references.
std::string htmlEscaped(std::string_view text);

// `text` as one word for a POSIX shell: unchanged when it is made of
// letters, digits and @%+=:,./_- only (and is not empty), else in single
// quotes, each ' written as '\''.
std::string shellQuoted(std::string_view text);

}  // namespace dovel
