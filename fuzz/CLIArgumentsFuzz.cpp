// The command-line tool's reading of its arguments, with no hub: the input is
// the argument list, split on NUL bytes. The commands themselves need the hub
// client, which the fuzz build lacks; what they check first is here.
//
// Properties: parseArgs keeps every positional argument in order, takes
// every argument after a lone "--" as positional, and writing its result
// back as arguments reads the same again; the option
// readers accept exactly their forms; icon specifications keep their value;
// slugs are lower-case, hyphen-separated and stable.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "FuzzCheck.hpp"
#include "dovel-cli/ArgumentParser.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/UnicodeText.hpp"

using namespace dovel;
using fuzz::check;

namespace {

// The tool's own value keys (Dispatch.cpp).
const std::set<std::string> kValueKeys{"token", "url",   "name",  "icon",   "refresh", "out",
                                       "limit", "since", "order", "record", "note"};

std::vector<std::string> splitOnNul(std::string_view input) {
  std::vector<std::string> parts;
  while (true) {
    auto end = input.find('\0');
    parts.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return parts;
}

// The parsed arguments written back: options as "--key=value", flags, the
// flags that take a value last (they lost their value by standing last or
// before another option), then "--" and the positional ones.
std::vector<std::string> written(const ParsedArgs& parsed) {
  std::vector<std::string> arguments;
  for (const auto& [key, value] : parsed.options) arguments.push_back("--" + key + "=" + value);
  std::vector<std::string> last;
  for (const auto& flag : parsed.flags) (kValueKeys.contains(flag) ? last : arguments).push_back("--" + flag);
  arguments.insert(arguments.end(), last.begin(), last.end());
  arguments.push_back("--");
  arguments.insert(arguments.end(), parsed.positional.begin(), parsed.positional.end());
  return arguments;
}

void checkParse(const std::vector<std::string>& arguments) {
  auto parsed = parseArgs(arguments, kValueKeys);
  const auto end = std::find(arguments.begin(), arguments.end(), "--");
  const auto afterEnd = static_cast<std::size_t>(arguments.end() - end - (end == arguments.end() ? 0 : 1));
  check(parsed.positional.size() >= afterEnd &&
            std::equal(end + (end == arguments.end() ? 0 : 1), arguments.end(), parsed.positional.end() - afterEnd),
        "every argument after a lone -- is positional");
  std::size_t next = 0;
  for (std::size_t index = 0; index < parsed.positional.size(); ++index) {
    const auto& positional = parsed.positional[index];
    check(index >= parsed.positional.size() - afterEnd || !positional.starts_with("--"),
          "a positional argument before a lone -- never starts with --");
    while (next < arguments.size() && arguments[next] != positional) ++next;
    check(next < arguments.size(), "positional arguments keep their order");
    ++next;
  }
  for (const auto& [key, value] : parsed.options) check(key.find('=') == std::string::npos, "keys hold no =");
  auto again = parseArgs(written(parsed), kValueKeys);
  check(again.positional == parsed.positional && again.options == parsed.options && again.flags == parsed.flags,
        "the parsed arguments written back read the same");
}

// ^[+-]?[0-9]+$ within 64 bits, worked out apart from the tool's reader.
std::optional<std::int64_t> referenceInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > (__int128(1) << 63)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void checkValue(const std::string& text) {
  check(decimalInteger(text) == referenceInteger(text), "integer options are signed decimal 64-bit integers");
  if (auto number = decimalNumber(text)) {
    check(std::isfinite(*number), "number options are finite");
    check(!text.empty() && !std::isspace(static_cast<unsigned char>(text.front())), "no leading space");
  }
  // png: reads a file; the other kinds keep their value as given.
  if (!text.starts_with("png:")) {
    auto icon = parseIcon(text);
    auto colon = text.find(':');
    if (icon) check(icon->value == text.substr(colon + 1), "an icon keeps its value");
  }
  auto name = defaultName(text);
  check(name.find('/') == std::string::npos, "a default name holds no /");

  if (!isValidUTF8(text)) return;
  auto slug = slugify(text);
  check(isValidUTF8(slug), "slugs are UTF-8");
  check(!slug.starts_with('-') && !slug.ends_with('-') && slug.find("--") == std::string::npos,
        "slugs have single hyphens inside only");
  check(slugify(slug) == slug, "a slug is its own slug");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto arguments = splitOnNul(fuzz::text(data, size));
  checkParse(arguments);
  for (std::size_t i = 0; i < arguments.size() && i < 8; ++i) checkValue(arguments[i]);
  return 0;
}
