#pragma once

#include <string_view>

namespace dovel {

// Whether `json` is exactly the text JSONValue::encoded() gives the value it
// reads as: compact, object members in ascending order without repeats,
// strings escaped as our writer escapes them, numbers in their shortest
// form. Record bodies are written in that form, so a query can hand them
// through without decoding. False only costs the decoding: anything unusual
// (escaped member names, deep nesting) is left to it.
bool isEncodedForm(std::string_view json);

}  // namespace dovel
