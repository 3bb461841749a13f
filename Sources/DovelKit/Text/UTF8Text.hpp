#pragma once

#include <string>
#include <string_view>

namespace dovel {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF); NUL bytes are well-formed.
bool isValidUTF8(std::string_view bytes);

// Whether `text` is empty or white space only (a name or an HTML document
// that shows nothing).
bool isBlank(std::string_view text);

// `bytes` with every byte that starts no well-formed sequence replaced by
// U+FFFD, one for each such byte.
std::string repairedUTF8(std::string_view bytes);

}  // namespace dovel
