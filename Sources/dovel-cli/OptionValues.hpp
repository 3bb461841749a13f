#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovel {

// Why `value` is not what the option `key` takes ("--limit takes a number of
// records from 1 to 1000 (got 0)"); nothing when it is, or when the option
// takes any text. Checked before a command sends anything, so that a slip
// never runs as if the option had been left out.
// A value that is not UTF-8 is refused first for the options that become a
// name, an icon or a note.
std::optional<std::string> badOptionValue(std::string_view key, std::string_view value);

// "too large" or "too small" when `text` is a whole number written in
// decimal digits, with an optional sign, past the signed 64-bit range; empty
// for any other text.
std::string_view integerBeyondRange(std::string_view text);

// Why an argument the hub would read as text (a name, a query, a note, an
// icon, JSON) cannot be sent: its bytes are not UTF-8, and a character made
// up for them would match any other such bytes. `label` names the argument
// ("--name", "<id|name>"); nothing when the bytes are UTF-8.
std::optional<std::string> notUTF8Refusal(std::string_view label, std::string_view value);

}  // namespace dovel
