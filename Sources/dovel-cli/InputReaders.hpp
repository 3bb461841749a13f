#pragma once

#include <string>
#include <string_view>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Models/WidgetIcon.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "dovel-cli/Console.hpp"

namespace dovel {

// The file's UTF-8 text, unchanged; "cannot read HTML file '<path>': <reason>"
// when it cannot be read, another message when it is too large, not UTF-8,
// or empty or white space only.
Expected<std::string, CLIError> readHTML(const std::string& path);

// The path's last component without its last extension ("dir/a.b.html" → "a.b").
std::string defaultName(std::string_view path);

// "emoji:📊", "sf:name" (also "sfSymbol:" and "symbol:") or "png:/path.png"
// (the file's bytes in standard base64). The kind is case-sensitive; the
// value may not be empty, and a png file must start with the PNG signature.
Expected<WidgetIcon, CLIError> parseIcon(std::string_view spec);

// "-" reads standard input, "@path" the file at path, anything else is JSON
// text itself; the bytes must hold one JSON value of any kind, whose objects
// name each member once. The value keeps the text: numbers as written,
// members in their order.
Expected<JSONValue, CLIError> readJSONArg(const std::string& argument);

}  // namespace dovel
