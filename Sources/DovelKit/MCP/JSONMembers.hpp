#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the members of a JSON object sit in the document's text, so that an
// edit can change one member and leave every other byte as it was: number
// spellings, escapes, layout and duplicate keys. The text must be JSON that
// a strict parser accepted; anything else gives none. Thread-safe: no state.
namespace dovel::JSONMembers {

struct Span {
  std::size_t begin = 0;  // offsets into the text, end excluded
  std::size_t end = 0;
};

struct Member {
  std::string key;  // unescaped
  Span keyText;     // the key in its quotes
  Span value;
};

struct Object {
  Span text;                    // from "{" to "}"
  std::vector<Member> members;  // in the text's order, repeated keys included
};

// Where the document's top-level value starts: after the leading white space.
std::size_t rootStart(std::string_view text);

// The object whose "{" is at `at`; none when there is no object there.
std::optional<Object> objectAt(std::string_view text, std::size_t at);

// The last member named `key`: the one JSON readers keep when a key repeats.
const Member* lastMember(const Object& object, std::string_view key);

}  // namespace dovel::JSONMembers
