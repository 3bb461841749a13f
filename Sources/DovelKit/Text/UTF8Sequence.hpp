#pragma once

#include <cstddef>
#include <string_view>

namespace dovel {

// The length of the well-formed UTF-8 sequence that starts `text`, which is
// not empty (1 for ASCII; RFC 3629: no overlong forms, surrogates or code
// points past U+10FFFF), or 0 when there is none; `invalid` is then the length
// of the ill-formed part to replace.
std::size_t utf8SequenceLength(std::string_view text, std::size_t& invalid);

}  // namespace dovel
