#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// The write token as a person or an agent configuration gives it, with
// leading and trailing white space (such as a pasted line end) removed.
// Nothing when what remains holds any other control character, which would
// otherwise reach a request header.
std::optional<std::string> cleanWriteToken(std::string_view text);

}  // namespace dovel
