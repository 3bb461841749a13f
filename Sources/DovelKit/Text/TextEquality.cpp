#include "DovelKit/Text/TextEquality.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "DovelKit/Text/UTF8Text.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"

namespace dovel {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text without the characters that show nothing where they stand, and
// with each blank braille pattern (which shows as a space) and each line or
// paragraph separator (which breaks the line as a line feed does) as a
// space; nothing when it is not UTF-8.
std::optional<std::string> visibleText(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  const auto drawn = withoutUnseenCharacters(text);
  std::string visible;
  visible.reserve(drawn.size());
  std::string_view rest = drawn;
  for (auto found = rest.find('\xe2'); found != std::string_view::npos && found + 2 < rest.size();
       found = rest.find('\xe2')) {
    const auto three = rest.substr(found, 3);
    const bool space = three == "\u2800" || three == "\u2028" || three == "\u2029";
    visible.append(rest.substr(0, found));
    visible.append(space ? " " : three);
    rest.remove_prefix(found + 3);
  }
  visible.append(rest);
  return visible;
}

constexpr auto kReadOptions = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT |
                                                             UTF8PROC_CASEFOLD | UTF8PROC_LUMP | UTF8PROC_STRIPCC);

std::uint8_t combiningClass(utf8proc_int32_t code) {
  return static_cast<std::uint8_t>(utf8proc_get_property(code)->combining_class);
}

// Puts a run of marks in the order of their combining classes, marks of one
// class in the order they came, as normalising does; a counting sort over
// the classes the run holds, linear in its length.
void orderMarks(std::span<utf8proc_int32_t> run, std::vector<utf8proc_int32_t>& scratch) {
  const auto inOrder = [](utf8proc_int32_t a, utf8proc_int32_t b) { return combiningClass(a) <= combiningClass(b); };
  if (std::adjacent_find(run.begin(), run.end(), std::not_fn(inOrder)) == run.end()) return;
  std::uint8_t lowest = 255;
  std::uint8_t highest = 0;
  for (auto mark : run) {
    lowest = std::min(lowest, combiningClass(mark));
    highest = std::max(highest, combiningClass(mark));
  }
  // Where each class starts in the ordered run; only the classes it holds are counted.
  std::array<std::size_t, 257> start;
  std::fill(start.begin() + lowest, start.begin() + highest + 2, 0);
  for (auto mark : run) ++start[combiningClass(mark) + 1u];
  for (unsigned kind = lowest; kind <= highest; ++kind) start[kind + 1u] += start[kind];
  scratch.resize(run.size());
  for (auto mark : run) scratch[start[combiningClass(mark)]++] = mark;
  std::copy(scratch.begin(), scratch.end(), run.begin());
}

// The code points of `text` (valid UTF-8) as `options` decompose them, each
// run of marks in order, so that canonically equal texts come out the same
// however long their runs (the normaliser swaps neighbours, which would take
// the square of a run's length); then, as the stream-safe format caps runs,
// a combining grapheme joiner after each 30 marks in a row. Runs of real
// text are far shorter, so such text reads as the normaliser alone reads
// it. One element more at the end makes room for utf8proc_reencode's
// terminating byte.
std::vector<utf8proc_int32_t> decomposedWithMarksInOrder(std::string_view text, utf8proc_option_t options) {
  const auto decomposing = static_cast<utf8proc_option_t>((options & ~UTF8PROC_COMPOSE) | UTF8PROC_DECOMPOSE);
  std::vector<utf8proc_int32_t> points;
  points.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t code = 0;
    auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                   static_cast<utf8proc_ssize_t>(text.size() - offset), &code);
    if (length <= 0) break;
    offset += static_cast<std::size_t>(length);
    utf8proc_int32_t parts[32];  // the longest decomposition holds 18
    int boundary = 0;
    auto count = utf8proc_decompose_char(code, parts, 32, decomposing, &boundary);
    if (count > 0 && count <= 32) points.insert(points.end(), parts, parts + count);
  }

  constexpr std::size_t kMaxRun = 30;
  std::vector<utf8proc_int32_t> capped;
  capped.reserve(points.size() + points.size() / kMaxRun + 1);
  std::vector<utf8proc_int32_t> scratch;
  for (auto first = points.begin(); first != points.end();) {
    auto last = std::find_if(first, points.end(), [](utf8proc_int32_t code) { return combiningClass(code) == 0; });
    orderMarks(std::span(first, last), scratch);
    for (auto mark = first; mark != last; ++mark) {
      if (mark != first && (mark - first) % kMaxRun == 0) capped.push_back(0x034f);
      capped.push_back(*mark);
    }
    if (last == points.end()) break;
    capped.push_back(*last);
    first = last + 1;
  }
  capped.push_back(0);
  return capped;
}

// The text (valid UTF-8) canonically decomposed, each run of marks in
// order. The case fold reads this, never the text as typed: it makes a
// starter of a mark (U+0345 folds to iota), which would leave the marks on
// either side of it in the order they were typed.
std::string canonicallyDecomposed(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  constexpr auto kCanonical = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
  auto points = decomposedWithMarksInOrder(text, kCanonical);
  auto length = utf8proc_reencode(points.data(), static_cast<utf8proc_ssize_t>(points.size() - 1), kCanonical);
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(points.data()), static_cast<std::size_t>(length));
}

}  // namespace

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  utf8proc_uint8_t* out = nullptr;
  auto length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return std::string(text);
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

std::string nameAsRead(std::string_view text) {
  auto visible = visibleText(text);
  if (!visible) return std::string(text);
  auto points = decomposedWithMarksInOrder(canonicallyDecomposed(*visible), kReadOptions);
  auto length = utf8proc_reencode(points.data(), static_cast<utf8proc_ssize_t>(points.size() - 1), kReadOptions);
  if (length < 0) return std::string(text);
  std::string read;
  for (char c : std::string_view(reinterpret_cast<const char*>(points.data()), static_cast<std::size_t>(length))) {
    if (c == ' ' && (read.empty() || read.back() == ' ')) continue;
    read.push_back(c);
  }
  if (!read.empty() && read.back() == ' ') read.pop_back();
  return read;
}

bool readsAsEmpty(std::string_view text) { return nameAsRead(text).empty(); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Canonically equivalent ASCII texts are byte-identical.
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

}  // namespace dovel
