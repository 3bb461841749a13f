#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// A message of well-formed JSON that the strict reader refuses all the same,
// for what it holds: a number too large for a double, a lone surrogate
// escape (which stands for no character), or arrays and objects nested
// deeper than the reader's cap. Such a message is not broken JSON, and its
// sender is told what it holds.
struct UnheldMessage {
  std::string holds;                  // "a number too large for a double", and so on
  bool isObject = false;              // only an object can be a request or a notification
  bool hasId = false;                 // an object with an id: a request, not a notification
  std::optional<std::string> idText;  // its id as the line wrote it, when a string or number the reader takes
  std::optional<std::string> method;  // its method, when a string the reader takes
};

// Nothing when `line` is not well-formed JSON, or holds none of those.
// Linear in the line, however deep it nests.
std::optional<UnheldMessage> unheldMessage(std::string_view line);

}  // namespace dovel
