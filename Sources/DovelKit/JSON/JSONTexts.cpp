#include "DovelKit/JSON/JSONTexts.hpp"

#include <cstring>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Just past the string that opens at `at` (its quote): escapes are skipped
// whole, so an escaped quote does not end it.
const char* stringEnd(const char* at, const char* end) {
  for (++at; at < end; ++at) {
    const auto* stop = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
    if (!stop) return end;
    // The quote ends the string unless an odd run of backslashes escapes it.
    const char* back = stop;
    while (back > at && back[-1] == '\\') --back;
    if ((stop - back) % 2 == 0) return stop + 1;
    at = stop;
  }
  return end;
}

// Walks accepted JSON text along a path.
class PathWalker {
 public:
  PathWalker(std::string_view json, const std::vector<std::string_view>& path)
      : at_(json.data()), end_(json.data() + json.size()), path_(path) {}

  std::vector<std::string_view> texts() {
    collect(0);
    return std::move(found_);
  }

  std::vector<std::string_view> elements() {
    std::vector<std::string_view> elements;
    skipSpace();
    if (at_ == end_ || *at_ != '[') return elements;
    ++at_;
    for (;;) {
      skipSpace();
      if (at_ == end_ || *at_ == ']') return elements;
      if (*at_ == ',') ++at_;
      skipSpace();
      const char* start = at_;
      skipValue();
      elements.emplace_back(start, static_cast<std::size_t>(at_ - start));
    }
  }

  std::vector<MemberText> members() {
    std::vector<MemberText> members;
    skipSpace();
    if (at_ == end_ || *at_ != '{') return members;
    ++at_;
    for (;;) {
      skipSpace();
      if (at_ == end_ || *at_ == '}') return members;
      if (*at_ == ',') ++at_;
      const auto name = key();
      skipSpace();
      const char* start = at_;
      skipValue();
      members.push_back({name, std::string_view(start, static_cast<std::size_t>(at_ - start))});
    }
  }

 private:
  // Reads a member's name and its colon; the name as written, between the
  // quotes (one written with escapes matches no step).
  std::string_view key() {
    skipSpace();
    const char* start = at_;
    at_ = stringEnd(at_, end_);
    const std::string_view name(start + 1, static_cast<std::size_t>(at_ - start) - 2);
    skipSpace();
    if (at_ < end_ && *at_ == ':') ++at_;
    return name;
  }

  void skipSpace() {
    while (at_ < end_ && isSpace(*at_)) ++at_;
  }

  // Skips one value; containers by counting their brackets.
  void skipValue() {
    skipSpace();
    if (at_ == end_) return;
    if (*at_ == '"') {
      at_ = stringEnd(at_, end_);
      return;
    }
    if (*at_ != '{' && *at_ != '[') {
      while (at_ < end_ && !isSpace(*at_) && *at_ != ',' && *at_ != '}' && *at_ != ']') ++at_;
      return;
    }
    std::size_t depth = 0;
    while (at_ < end_) {
      const char c = *at_;
      if (c == '"') {
        at_ = stringEnd(at_, end_);
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return;
    }
  }

  void collect(std::size_t step) {
    skipSpace();
    if (step == path_.size()) {
      const char* start = at_;
      skipValue();
      found_.emplace_back(start, static_cast<std::size_t>(at_ - start));
      return;
    }
    const bool elements = path_[step] == "[]";
    if (at_ == end_ || *at_ != (elements ? '[' : '{')) {
      skipValue();
      return;
    }
    ++at_;
    // Where this object's match began to add texts: a later match replaces it.
    std::size_t matchStart = found_.size();
    bool matched = false;
    for (;;) {
      skipSpace();
      if (at_ == end_) return;
      if (*at_ == ']' || *at_ == '}') {
        ++at_;
        return;
      }
      if (*at_ == ',') ++at_;
      if (elements) {
        collect(step + 1);
        continue;
      }
      if (key() != path_[step]) {
        skipValue();
        continue;
      }
      if (matched) found_.resize(matchStart);
      matched = true;
      matchStart = found_.size();
      collect(step + 1);
    }
  }

  const char* at_;
  const char* const end_;
  const std::vector<std::string_view>& path_;
  std::vector<std::string_view> found_;
};

}  // namespace

std::string compactJSONText(std::string_view json, std::size_t& members) {
  members = 0;
  std::string out;
  out.reserve(json.size());
  const char* at = json.data();
  const char* const end = at + json.size();
  while (at < end) {
    const char c = *at;
    if (c == '"') {
      const char* close = stringEnd(at, end);
      out.append(at, close);
      at = close;
      // Only a member's name is followed by a colon.
      const char* next = at;
      while (next < end && isSpace(*next)) ++next;
      if (next < end && *next == ':') ++members;
      continue;
    }
    if (!isSpace(c)) out += c;
    ++at;
  }
  return out;
}

std::vector<std::string_view> valueTextsAt(std::string_view json, const std::vector<std::string_view>& path) {
  return PathWalker(json, path).texts();
}

std::vector<MemberText> memberTexts(std::string_view json) { return PathWalker(json, {}).members(); }

std::vector<std::string_view> elementTexts(std::string_view json) { return PathWalker(json, {}).elements(); }

std::string memberName(std::string_view written) {
  if (written.find('\\') == std::string_view::npos) return std::string(written);
  // Rare: the parser reads the escapes, as it read them in the name itself.
  std::string quoted;
  quoted.reserve(written.size() + 2);
  quoted.append(1, '"').append(written).append(1, '"');
  auto name = parseJSON(quoted);
  return name && name->is_string() ? std::string(name->get_string()) : std::string(written);
}

}  // namespace dovel
