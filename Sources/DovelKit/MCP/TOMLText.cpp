/*
 * Reads TOML text line by line, just enough to locate tables and keys without parsing values.
 * lines() splits at each line feed and decides, for each line, whether it is a header, whether it
 * starts a key-value pair, or whether it continues a value. It decides this with a ScanState that
 * scan() carries from line to line through multi-line strings, arrays and inline tables.
 * readDottedKey and readBasic decode keys, readBasic also unescaping them. quoted, key and trimmed
 * serve the writers.
 */
#include "DovelKit/MCP/TOMLText.hpp"

#include <array>
#include <cstdint>

#include "DovelKit/JSON/JSONWriter.hpp"

namespace dovel::TOMLText {
namespace {

// Unicode space separators (UTF-8), then the line breaks other than LF and CR.
constexpr std::array<std::string_view, 17> kSpaces = {" ",      "\t",     "\u00A0", "\u1680", "\u2000", "\u2001",
                                                      "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                                      "\u2008", "\u2009", "\u200A", "\u202F", "\u205F"};
// Checked after kSpaces in matchLength; the order does not change a result, since no entry is a
// prefix of another.
constexpr std::array<std::string_view, 1> kMoreSpaces = {"\u3000"};
constexpr std::array<std::string_view, 7> kLineBreaks = {"\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};

// Returns the byte length of the first separator that `test` accepts, or 0 when none does. The
// UTF-8 forms are several bytes long, so a caller strips one whole character at a time.
template <class Test>
std::size_t matchLength(Test&& test, bool lineBreaksToo) {
  for (auto s : kSpaces)
    if (test(s)) return s.size();
  for (auto s : kMoreSpaces)
    if (test(s)) return s.size();
  if (lineBreaksToo) {
    for (auto s : kLineBreaks)
      if (test(s)) return s.size();
  }
  return 0;
}

bool isBareKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Encodes one code point as one to four UTF-8 bytes. For example, 0xE9 is below 0x800, so it takes
// two bytes: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void appendUTF8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Reads a basic string's body after its opening quote; stops after the
// closing quote. False when the string does not close or an escape is bad.
bool readBasic(std::string_view s, std::size_t& i, std::string& out) {
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return true;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash as the last character leaves an escape without its letter.
    if (i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'e':
        out.push_back('\x1B');
        break;
      case 'u':
      case 'U': {
        std::size_t digits = e == 'u' ? 4 : 8;
        if (i + digits > s.size()) return false;
        std::uint32_t code = 0;
        for (std::size_t k = 0; k < digits; ++k) {
          char h = s[i++];
          int v = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                         : -1;
          if (v < 0) return false;
          code = code * 16 + static_cast<std::uint32_t>(v);
        }
        // Values above the last Unicode code point are refused before encoding, so appendUTF8 gets
        // at most 0x10FFFF.
        if (code > 0x10FFFF) return false;
        appendUTF8(out, code);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Only space and tab count here; Unicode separators are left for trimmed().
void skipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// Reads a dotted key from `i` up to the first character after it that is
// neither part of the key nor a blank; empty when it does not read.
std::vector<std::string> readDottedKey(std::string_view s, std::size_t& i) {
  // For ` a . "b.c" = 1` this gives the parts a and b.c, with `i` left on '='. A quoted dot stays
  // inside its part.
  std::vector<std::string> parts;
  while (true) {
    skipBlanks(s, i);
    if (i >= s.size()) return {};
    std::string part;
    if (s[i] == '"') {
      ++i;
      if (!readBasic(s, i, part)) return {};
    } else if (s[i] == '\'') {
      // A literal part has no escapes: its text is everything up to the next single quote.
      auto end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return {};
      part = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      auto start = i;
      while (i < s.size() && isBareKeyCharacter(s[i])) ++i;
      // Empty when no bare character is found, as in a stray '.' or '='.
      if (i == start) return {};
      part = s.substr(start, i - start);
    }
    parts.push_back(std::move(part));
    skipBlanks(s, i);
    if (i >= s.size() || s[i] != '.') return parts;
    ++i;
  }
}

// The parts of a trimmed "[a.b]" or "[[a.b]]" header; empty when it does not read.
std::vector<std::string> readTableKey(std::string_view s, bool isArray) {
  std::string_view close = isArray ? "]]" : "]";
  // Starts after the opening brackets: for "[[a.b]] # x", i begins at 2, the key reads a and b,
  // and the closing "]]" and the comment are accepted.
  std::size_t i = isArray ? 2 : 1;
  auto parts = readDottedKey(s, i);
  if (parts.empty() || s.substr(i, close.size()) != close) return {};
  i += close.size();
  skipBlanks(s, i);
  // Anything after the close except blanks and a comment means the line is not a clean header.
  if (i < s.size() && s[i] != '#') return {};
  return parts;
}

// The dotted key of a trimmed line that starts a key-value pair; empty for
// blank lines, comments and lines that do not read.
std::vector<std::string> readPairKey(std::string_view s) {
  if (s.empty() || s[0] == '#') return {};
  std::size_t i = 0;
  auto parts = readDottedKey(s, i);
  // The key must be followed directly by '=' after blanks; a line such as "a b = 1" gives no key.
  if (i >= s.size() || s[i] != '=') return {};
  return parts;
}

// Where a value may run on over several lines.
struct ScanState {
  // Carried from one line to the next by lines(), so a value opened on one line marks the
  // following ones.
  enum class Mode { normal, multiLineBasic, multiLineLiteral } mode = Mode::normal;
  int depth = 0;  // open arrays and inline tables
};

// Advances `state` over one line's characters; quoted text is skipped, so brackets inside strings
// are not counted.
void scan(std::string_view s, ScanState& state) {
  using Mode = ScanState::Mode;
  std::size_t i = 0;
  while (i < s.size()) {
    if (state.mode == Mode::multiLineBasic) {
      if (s[i] == '\\') {
        // Skips the backslash and the character it escapes, so \" does not close the string.
        i += 2;
      } else if (s.substr(i, 3) == "\"\"\"") {
        i += 3;
        // Up to two more quotes belong to the content.
        for (int k = 0; k < 2 && i < s.size() && s[i] == '"'; ++k) ++i;
        state.mode = Mode::normal;
      } else {
        ++i;
      }
      continue;
    }
    if (state.mode == Mode::multiLineLiteral) {
      auto end = s.find("'''", i);
      if (end == std::string_view::npos) return;
      i = end + 3;
      for (int k = 0; k < 2 && i < s.size() && s[i] == '\''; ++k) ++i;
      state.mode = Mode::normal;
      continue;
    }
    char c = s[i];
    // A comment ends the line outside strings; brackets after it are not counted.
    if (c == '#') return;
    if (c == '"') {
      if (s.substr(i, 3) == "\"\"\"") {
        state.mode = Mode::multiLineBasic;
        i += 3;
        continue;
      }
      ++i;
      while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (c == '\'') {
      if (s.substr(i, 3) == "'''") {
        state.mode = Mode::multiLineLiteral;
        i += 3;
        continue;
      }
      auto end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return;
      i = end + 1;
      continue;
    }
    // Arrays and inline tables both raise depth, so `args = [` leaves depth 1 and the next line
    // continues the value. A stray closer never takes depth below zero.
    if (c == '[' || c == '{') ++state.depth;
    if ((c == ']' || c == '}') && state.depth > 0) --state.depth;
    ++i;
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  // JSON's escapes are TOML's too; TOML also refuses a raw DEL.
  std::string json;
  appendJSONString(json, text);
  std::string out;
  for (char c : json) {
    if (c == '\x7F') {
      out += "\\u007F";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// An empty key is never bare, so it is written as "". A key "my server" holds a space and is
// quoted too.
std::string key(std::string_view key) {
  bool bare = !key.empty();
  for (char c : key) bare = bare && isBareKeyCharacter(c);
  return bare ? std::string(key) : quoted(key);
}

std::string_view trimmed(std::string_view text, bool lineBreaksToo) {
  // Strips one separator per pass from each end until none matches, so a mix such as a tab
  // followed by U+3000 goes entirely.
  while (auto n = matchLength([&](std::string_view s) { return text.starts_with(s); }, lineBreaksToo)) {
    text.remove_prefix(n);
  }
  while (auto n = matchLength([&](std::string_view s) { return text.ends_with(s); }, lineBreaksToo)) {
    text.remove_suffix(n);
  }
  return text;
}

std::vector<Line> lines(std::string_view text) {
  std::vector<Line> result;
  ScanState state;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    // With no further line feed the rest of the text is the last line; a text ending in '\n' gives
    // an empty last line.
    auto line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    Line entry{line};
    // Judged before this line is scanned, so it reflects only the earlier lines: a line beginning
    // inside an open array is never a header.
    bool atTop = state.mode == ScanState::Mode::normal && state.depth == 0;
    // A carriage return before the line feed is part of the line ending.
    auto trim = trimmed(line, true);
    // Header lines are not scanned, so brackets in a header never change depth.
    if (atTop && trim.starts_with("[")) {
      entry.isHeader = true;
      entry.isArrayHeader = trim.starts_with("[[");
      entry.tableKey = readTableKey(trim, entry.isArrayHeader);
    } else {
      entry.continuesValue = !atTop;
      // Only lines at top level get a key; a continuation line such as `"x", "y"` inside an array
      // gets none.
      if (atTop) entry.key = readPairKey(trim);
      scan(line, state);
    }
    result.push_back(std::move(entry));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return result;
}

}  // namespace dovel::TOMLText
