#pragma once

#include <string_view>

namespace dovel {

// Whether `json` is JSON in the compact form record bodies are stored in:
// no space between tokens, valid UTF-8, valid escapes (surrogates only in
// pairs), finite numbers (kept as they were written), so that a query can
// hand it through without decoding. False only costs the decoding: anything
// unusual (deep nesting) is left to it.
bool isCompactForm(std::string_view json);

}  // namespace dovel
