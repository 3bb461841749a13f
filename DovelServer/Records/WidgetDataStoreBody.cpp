#include "DovelServer/Records/WidgetDataStoreBody.hpp"

#include "DovelKit/Text/UTF8Sequence.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace dovel {

namespace {

// Far below the reader's own limit; deeper bodies take the decoding path.
constexpr int maxDepth = 64;

// Bytes a string scan must stop at: the quote, the backslash, control
// characters and the start of a multi-byte sequence.
constexpr auto stopBytes = [] {
  std::array<bool, 256> stops{};
  for (int byte = 0; byte < 256; ++byte) stops[byte] = byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\';
  return stops;
}();

// Byte order, as std::string compares; inline, as member names are short.
bool isBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool whole() { return value(0) && at_ == text_.size(); }

 private:
  bool value(int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string(nullptr);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool object(int depth) {
    if (depth > maxDepth) return false;
    ++at_;
    if (next('}')) return true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      std::string_view key;
      if (!string(&key)) return false;
      // Members come out of an ordered map: ascending bytes, no repeats.
      if (!first && !isBefore(previous, key)) return false;
      previous = key;
      if (!next(':') || !value(depth)) return false;
      if (next('}')) return true;
      if (!next(',')) return false;
    }
  }

  bool array(int depth) {
    if (depth > maxDepth) return false;
    ++at_;
    if (next(']')) return true;
    for (;;) {
      if (!value(depth)) return false;
      if (next(']')) return true;
      if (!next(',')) return false;
    }
  }

  // A member name (`key` set) must hold no escape, so that its bytes are
  // the name itself and compare as the map compares them.
  bool string(std::string_view* key) {
    const std::size_t start = ++at_;
    while (at_ < text_.size()) {
      while (at_ < text_.size() && !stopBytes[static_cast<unsigned char>(text_[at_])]) ++at_;
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"') {
        if (key) *key = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte >= 0x80) {
        std::size_t invalid = 0;
        auto length = utf8SequenceLength(text_.substr(at_), invalid);
        if (length == 0) return false;
        at_ += length;
        continue;
      }
      if (c == '\\') {
        if (key || !escape()) return false;
        continue;
      }
      ++at_;
    }
    return false;
  }

  // The escapes our writer gives: the short ones, and \u00xx (lower-case
  // hex) for the other control characters only.
  bool escape() {
    if (at_ + 1 >= text_.size()) return false;
    switch (text_[at_ + 1]) {
      case '"': case '\\': case 'n': case 'r': case 't': case 'b': case 'f': at_ += 2; return true;
      case 'u': break;
      default: return false;
    }
    if (at_ + 6 > text_.size()) return false;
    auto hex = text_.substr(at_ + 2, 4);
    if (hex[0] != '0' || hex[1] != '0' || !isLowerHex(hex[2]) || !isLowerHex(hex[3])) return false;
    const int code = hexValue(hex[2]) * 16 + hexValue(hex[3]);
    if (code >= 0x20 || code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
    at_ += 6;
    return true;
  }

  // JSON's number grammar, and then the exact text the writer gives the
  // double it reads as.
  bool number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || !isDigit(text_[at_])) return false;
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (at_ >= text_.size() || !isDigit(text_[at_])) return false;
      while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (at_ >= text_.size() || !isDigit(text_[at_])) return false;
      while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    }
    const auto token = text_.substr(start, at_ - start);
    if (isPlainShortest(token)) return true;
    double value = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return false;
    char shortest[32];
    auto [written, ignored] = std::to_chars(shortest, shortest + sizeof shortest, value);
    return token == std::string_view(shortest, static_cast<std::size_t>(written - shortest));
  }

  // The usual numbers, settled without converting: at most 15 significant
  // digits (a double holds them exactly, and no shorter text reads as the
  // same double), the last of them not a zero, no exponent, and a whole
  // part that is not 0 (so that the plain form is shorter than the one
  // with an exponent).
  static bool isPlainShortest(std::string_view token) {
    if (token.front() == '-') token.remove_prefix(1);
    if (token.empty() || token.size() > 16 || token.back() == '0') return token == "0";
    std::size_t digits = 0;
    for (char c : token) {
      if (c == 'e' || c == 'E') return false;
      if (isDigit(c)) ++digits;
    }
    return digits <= 15 && token.front() != '0';
  }

  bool word(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }

  bool next(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool isEncodedForm(std::string_view json) { return Scanner(json).whole(); }

}  // namespace dovel
