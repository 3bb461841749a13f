#include "DovelServer/Records/WidgetDataStoreBody.hpp"

#include "DovelKit/Text/UTF8Sequence.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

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

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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
        return string();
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
    const std::size_t first = keys_.size();
    for (;;) {
      const char* const key = at_ + 1;
      if (at_ == end_ || *at_ != '"' || !string(true)) return false;
      keys_.emplace_back(key, static_cast<std::size_t>(at_ - 1 - key));
      if (!next(':') || !value(depth)) return false;
      if (next('}')) return namedOnce(first);
      if (!next(',')) return false;
    }
  }

  // Whether the names from `first` on, one object's, differ; drops them.
  bool namedOnce(std::size_t first) {
    const auto names = keys_.begin() + static_cast<std::ptrdiff_t>(first);
    if (!std::is_sorted(names, keys_.end())) std::sort(names, keys_.end());
    const bool once = std::adjacent_find(names, keys_.end()) == keys_.end();
    keys_.resize(first);
    return once;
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

  // A member name (`key`) must hold no escape, so that its bytes are the
  // name itself and compare as names.
  bool string(bool key = false) {
    ++at_;
    for (;;) {
      skipToStop();
      while (at_ != end_ && !stopBytes[static_cast<unsigned char>(*at_)]) ++at_;
      if (at_ == end_) return false;
      const char c = *at_;
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"') {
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

  // JSON's escapes; \u with four hex digits of either case, a surrogate
  // only as the first of a pair: the reader refuses one alone, so such a
  // body must take the decoding path.
  bool escape() {
    if (end_ - at_ < 2) return false;
    switch (at_[1]) {
      case '"':
      case '\\':
      case '/':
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
    const auto unit = codeUnit();
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    if (*unit < 0xD800 || *unit > 0xDBFF) return true;
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
    const auto low = codeUnit();
    return low && *low >= 0xDC00 && *low <= 0xDFFF;
  }

  // The UTF-16 unit of the \u escape at the pointer, which moves past it.
  std::optional<std::uint16_t> codeUnit() {
    if (end_ - at_ < 6 || !std::all_of(at_ + 2, at_ + 6, isHex)) return std::nullopt;
    std::uint16_t unit = 0;
    std::from_chars(at_ + 2, at_ + 6, unit, 16);
    at_ += 6;
    return unit;
  }

  // JSON's number grammar, and a finite double. Numbers of at most 15
  // digits and no exponent are settled without converting.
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
    if (!exponent && wholeDigits + fractionDigits <= 15) return true;
    double value = 0;
    auto [end, error] = std::from_chars(start, at_, value);
    return error == std::errc() && end == at_ && std::isfinite(value);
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
  std::vector<std::string_view> keys_;  // the names of the objects open
};

}  // namespace

bool isCompactForm(std::string_view json) { return Scanner(json).whole(); }

}  // namespace dovel
