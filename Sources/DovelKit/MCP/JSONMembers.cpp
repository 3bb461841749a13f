/*
 * Locates the members of one JSON object as byte offsets into the text, without building a value.
 * objectAt walks key, colon, value and comma in turn. skipValue steps over nested values by
 * counting brackets, skipString steps over escapes, and keyText unescapes keys through parseJSON
 * only when they contain a backslash. The scan assumes the text already passed a strict parse and
 * rejects anything it cannot step through. The spans it returns stay valid only while the text is
 * unchanged.
 */
#include "DovelKit/MCP/JSONMembers.hpp"

#include <boost/json/value.hpp>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel::JSONMembers {
namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipWhiteSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isWhiteSpace(text[i])) ++i;
  return i;
}

// `i` is at the opening quote; gives the offset after the closing one.
std::size_t skipString(std::string_view text, std::size_t i) {
  // A backslash skips the character after it, so \" does not end the string. An unterminated
  // string runs to the end of the text.
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

std::size_t skipValue(std::string_view text, std::size_t i) {
  // At the end of the text the value is empty, which objectAt treats as a failure.
  if (i >= text.size()) return i;
  if (text[i] == '"') return skipString(text, i);
  if (text[i] == '{' || text[i] == '[') {
    // Strings are skipped whole so that brackets inside them are not counted. Braces and brackets
    // share one depth because valid JSON nests them properly: {"a":[1,"]"]} goes to depth 1, 2, 1,
    // 0.
    std::size_t depth = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        i = skipString(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  // A number or a literal runs to the next delimiter.
  while (i < text.size() && !isWhiteSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
  // The end offset stops before the delimiter, so the comma or closing bracket is left for the
  // caller.
  return i;
}

std::optional<std::string> keyText(std::string_view quoted) {
  // Without escapes the key is the text between its quotes. With escapes, the quoted key is parsed
  // as a JSON string to read them.
  if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
  auto parsed = parseJSON(quoted);
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return std::string(parsed->get_string());
}

}  // namespace

std::size_t rootStart(std::string_view text) { return skipWhiteSpace(text, 0); }

std::optional<Object> objectAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  Object object;
  object.text.begin = at;
  std::size_t i = skipWhiteSpace(text, at + 1);
  if (i < text.size() && text[i] == '}') {
    object.text.end = i + 1;
    return object;
  }
  // Each member must start with a quote; anything else leaves the loop and gives none.
  while (i < text.size() && text[i] == '"') {
    Member member;
    member.keyText = {i, skipString(text, i)};
    auto key = keyText(text.substr(i, member.keyText.end - i));
    if (!key) return std::nullopt;
    member.key = std::move(*key);
    i = skipWhiteSpace(text, member.keyText.end);
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    i = skipWhiteSpace(text, i + 1);
    member.value = {i, skipValue(text, i)};
    // A value of zero length, for example a colon at the end of the text, means the text is not
    // the JSON that was expected.
    if (member.value.end == i) return std::nullopt;
    object.members.push_back(std::move(member));
    i = skipWhiteSpace(text, object.members.back().value.end);
    if (i < text.size() && text[i] == '}') {
      object.text.end = i + 1;
      return object;
    }
    // After a value, only "}" or "," may follow, ignoring white space.
    if (i >= text.size() || text[i] != ',') return std::nullopt;
    i = skipWhiteSpace(text, i + 1);
  }
  return std::nullopt;
}

const Member* lastMember(const Object& object, std::string_view key) {
  for (auto member = object.members.rbegin(); member != object.members.rend(); ++member) {
    if (member->key == key) return &*member;
  }
  return nullptr;
}

}  // namespace dovel::JSONMembers
