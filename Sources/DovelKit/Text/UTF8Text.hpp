#pragma once

#include <string>
#include <string_view>

namespace dovel {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

}  // namespace dovel
