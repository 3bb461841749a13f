#include "DovelServer/Records/WidgetDataStoreBody.hpp"

#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/Text/UTF8Sequence.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// One pass over the text with a pointer: a query runs it on every body it
// answers with.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool whole() { return value(0) && at_ == end_; }

 private:
  bool value(int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool object(int depth) {
    if (depth > maxDepth) return false;
    ++at_;
    if (next('}')) return true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      std::string_view key;
      if (at_ == end_ || *at_ != '"' || !string(&key)) return false;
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
    const char* const start = ++at_;
    for (;;) {
      skipToStop();
      while (at_ != end_ && !stopBytes[static_cast<unsigned char>(*at_)]) ++at_;
      if (at_ == end_) return false;
      const char c = *at_;
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"') {
        if (key) *key = std::string_view(start, static_cast<std::size_t>(at_ - start));
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte >= 0x80) {
        std::size_t invalid = 0;
        auto length = utf8SequenceLength(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), invalid);
        if (length == 0) return false;
        at_ += length;
        continue;
      }
      // The backslash.
      if (key || !escape()) return false;
    }
  }

  // Moves to the first stop byte eight bytes at a time, while eight remain
  // (the byte loop takes the rest). In each test the lowest flagged byte is
  // exact, since borrows only run upwards: byte 0 is the lowest, as loaded.
  void skipToStop() {
    static_assert(std::endian::native == std::endian::little, "the lowest byte must load first");
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = ones * 0x80;
    const auto zeroBytes = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
    while (end_ - at_ >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at_, sizeof word);
      const std::uint64_t stops = (word & highs) | ((word - ones * 0x20) & ~word & highs) |
                                  zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\'));
      if (stops != 0) {
        at_ += std::countr_zero(stops) / 8;
        return;
      }
      at_ += 8;
    }
  }

  // The escapes our writer gives: the short ones, and \u00xx (lower-case
  // hex) for the other control characters only.
  bool escape() {
    if (end_ - at_ < 2) return false;
    switch (at_[1]) {
      case '"':
      case '\\':
      case 'n':
      case 'r':
      case 't':
      case 'b':
      case 'f':
        at_ += 2;
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    if (end_ - at_ < 6) return false;
    const char* hex = at_ + 2;
    if (hex[0] != '0' || hex[1] != '0' || !isLowerHex(hex[2]) || !isLowerHex(hex[3])) return false;
    const int code = hexValue(hex[2]) * 16 + hexValue(hex[3]);
    if (code >= 0x20 || code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
    at_ += 6;
    return true;
  }

  // JSON's number grammar, and then the exact text the writer gives the
  // double it reads as. The usual numbers are settled without converting:
  // at most 15 significant digits (a double holds them exactly) and no
  // exponent. Whole numbers are then below 2^53, which the writer gives as
  // plain integers; fractions must end in a digit other than 0 and have a
  // whole part other than 0 (so that no shorter text reads as the same
  // double, and the plain form is shorter than the one with an exponent).
  // "0" and "-0" are the writer's zeros.
  bool number() {
    const char* const start = at_;
    if (*at_ == '-') ++at_;
    if (at_ == end_ || !isDigit(*at_)) return false;
    const bool zeroWhole = *at_ == '0';
    const std::ptrdiff_t wholeDigits = zeroWhole ? 1 : digits();
    if (zeroWhole) ++at_;
    std::ptrdiff_t fractionDigits = 0;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      fractionDigits = digits();
      if (fractionDigits == 0) return false;
    }
    bool exponent = false;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (digits() == 0) return false;
      exponent = true;
    }
    if (!exponent) {
      if (zeroWhole && fractionDigits == 0) return true;
      if (!zeroWhole && wholeDigits + fractionDigits <= 15 && (fractionDigits == 0 || at_[-1] != '0')) return true;
    }
    const auto token = std::string_view(start, static_cast<std::size_t>(at_ - start));
    double value = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return false;
    std::string written;
    appendJSONNumber(written, value);
    return token == written;
  }

  // Skips a run of digits; returns how many.
  std::ptrdiff_t digits() {
    const char* const start = at_;
    while (at_ != end_ && isDigit(*at_)) ++at_;
    return at_ - start;
  }

  bool word(std::string_view literal) {
    if (static_cast<std::size_t>(end_ - at_) < literal.size() || std::string_view(at_, literal.size()) != literal) {
      return false;
    }
    at_ += literal.size();
    return true;
  }

  bool next(char c) {
    if (at_ != end_ && *at_ == c) {
      ++at_;
      return true;
    }
    return false;
  }

  const char* at_;
  const char* const end_;
};

}  // namespace

bool isEncodedForm(std::string_view json) { return Scanner(json).whole(); }

}  // namespace dovel
