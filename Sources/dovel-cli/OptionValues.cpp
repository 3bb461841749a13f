/*
 * Checks option values before a command runs and returns a ready refusal message, or nothing.
 * badOptionValue first refuses non-UTF-8 text for options the hub reads as text. It then finds the
 * key's rule, which pairs an accepting test with words for what the option takes. For whole-number
 * rules it adds whether a refused integer was too large or too small.
 */
#include "dovel-cli/OptionValues.hpp"

#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/ShellWord.hpp"

namespace dovel {
namespace {

bool wholeNumberFromOne(std::string_view text) {
  auto number = decimalInteger(text);
  return number && *number >= 1;
}

bool wholeNumberFromZero(std::string_view text) {
  auto number = decimalInteger(text);
  return number && *number >= 0;
}

bool recordCount(std::string_view text) {
  auto number = decimalInteger(text);
  // The upper bound comes from StoreQuery::maxLimit, which the "limit" rule's wording must match.
  return number && *number >= 1 && *number <= StoreQuery::maxLimit;
}

bool seconds(std::string_view text) { return decimalNumber(text).has_value(); }

bool order(std::string_view text) { return text == "asc" || text == "desc"; }

bool notBlank(std::string_view text) { return !readsAsEmpty(text); }

struct ValueRule {
  std::string_view key;
  std::string_view takes;
  bool (*accepts)(std::string_view);
  bool wholeNumber = false;
};

// The first rule whose key matches decides; a key with no rule accepts any value. wholeNumber
// marks the rules whose refusal may add range wording.
constexpr ValueRule kRules[] = {
    {"record", "a record id, a whole number from 1", wholeNumberFromOne, true},
    {"refresh", "a refresh interval in milliseconds, a whole number from 0", wholeNumberFromZero, true},
    {"limit", "a number of records from 1 to 1000", recordCount, true},
    {"since", "a time in seconds since 1970, such as 1718000000.5", seconds},
    {"order", "asc or desc", order},
    {"name", "a widget name that is not blank", notBlank},
};

// Whether the hub reads the option's value as text; an icon given as
// png:PATH names a file, whose bytes are the system's.
bool readAsText(std::string_view key, std::string_view value) {
  if (key == "icon") return !value.starts_with("png:");
  return key == "name" || key == "note";
}

}  // namespace

std::string_view integerBeyondRange(std::string_view text) {
  const bool negative = text.starts_with("-");
  auto digits = text.substr(text.starts_with("+") || negative ? 1 : 0);
  // Only optionally signed digit strings qualify; "1.5" or "" give an empty answer, meaning the
  // refusal was not about range.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return {};
  // Digits that decimalInteger still reads got refused by the rule's own bounds, so they get no
  // extra wording: "0" for --record. "99999999999999999999" reads as nothing and is "too large".
  if (decimalInteger(text)) return {};
  return negative ? "too small" : "too large";
}

std::optional<std::string> notUTF8Refusal(std::string_view label, std::string_view value) {
  if (isValidUTF8(value)) return std::nullopt;
  return std::string(label) + " is not UTF-8 text (got " + shellWord(value) +
         ") — the hub reads names, notes and JSON as UTF-8: type it in a UTF-8 terminal, or give its UTF-8 bytes "
         "as $'…'";
}

std::optional<std::string> badOptionValue(std::string_view key, std::string_view value) {
  if (readAsText(key, value)) {
    if (auto refused = notUTF8Refusal("--" + std::string(key), value)) return refused;
  }
  for (const auto& rule : kRules) {
    if (rule.key != key || rule.accepts(value)) continue;
    const auto beyond = rule.wholeNumber ? integerBeyondRange(value) : std::string_view();
    return "--" + std::string(key) + " takes " + std::string(rule.takes) + " (got " + shellWord(value) +
           (beyond.empty() ? "" : ", which is " + std::string(beyond)) + ")";
  }
  return std::nullopt;
}

}  // namespace dovel
