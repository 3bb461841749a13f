#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// Work on JSON text that a parser has already accepted, each in one pass
// linear in the text: a body passed on keeps each number as it was written
// and its members in their order, which a parsed tree of doubles and maps
// does not.

// `json` without the whitespace between its tokens; strings and numbers are
// copied as they are. `members` counts the object members it holds, so that
// a caller can tell whether a parsed tree, which keeps only the last of a
// member named twice, holds them all.
std::string compactJSONText(std::string_view json, std::size_t& members);

// The texts of the values that `path` leads to from the top of `json`, in
// their order: each step is a member name, or "[]" for every element of an
// array. Where an object names a member twice, the last is the one read, as
// parsers read it. A step that meets another kind of value, or a name written
// with escapes, leads to nothing.
std::vector<std::string_view> valueTextsAt(std::string_view json, const std::vector<std::string_view>& path);

// One member of an object: its name as written between the quotes, and the
// text of its value.
struct MemberText {
  std::string_view name;
  std::string_view value;
};

// The members of the object `json`, in their order, repeats included;
// nothing when it is another kind of value.
std::vector<MemberText> memberTexts(std::string_view json);

// The elements of the array `json`, in their order; nothing when it is
// another kind of value.
std::vector<std::string_view> elementTexts(std::string_view json);

// The name that a member's name as written (MemberText::name) stands for:
// its escapes read.
std::string memberName(std::string_view written);

}  // namespace dovel
