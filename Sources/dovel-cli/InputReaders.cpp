#include "dovel-cli/InputReaders.hpp"

#include <iostream>
#include <iterator>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "dovel-cli/FileReading.hpp"

namespace dovel {

Expected<std::string, CLIError> readHTML(const std::string& path) {
  auto contents = readWholeFile(path);
  if (!contents || !isValidUTF8(*contents)) return CLIError{"cannot read HTML file '" + path + "'"};
  return std::move(*contents);
}

std::string defaultName(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.find_last_of('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

Expected<WidgetIcon, CLIError> parseIcon(std::string_view spec) {
  auto colon = spec.find(':');
  if (colon == std::string_view::npos) {
    return CLIError{"icon must be kind:value (emoji:📊, sf:chart.bar.fill, png:/path.png)"};
  }
  std::string kind(spec.substr(0, colon));
  std::string value(spec.substr(colon + 1));
  if (kind == "emoji") return WidgetIcon{WidgetIcon::Kind::emoji, value};
  if (kind == "sf" || kind == "sfSymbol" || kind == "symbol") return WidgetIcon{WidgetIcon::Kind::sfSymbol, value};
  if (kind == "png") {
    auto bytes = readWholeFile(value);
    if (!bytes) return CLIError{"cannot read PNG '" + value + "'"};
    return WidgetIcon{WidgetIcon::Kind::png, base64EncodedString(bytesOf(*bytes))};
  }
  return CLIError{"unknown icon kind '" + kind + "' (use emoji / sf / png)"};
}

Expected<JSONValue, CLIError> readJSONArg(const std::string& argument) {
  std::string bytes;
  if (argument == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (argument.starts_with("@")) {
    auto path = argument.substr(1);
    auto contents = readWholeFile(path);
    if (!contents) return CLIError{"cannot read '" + path + "': " + contents.error().message()};
    bytes = std::move(*contents);
  } else {
    bytes = argument;
  }
  auto value = JSONValue::fromData(bytes);
  if (!value) return CLIError{value.error().message()};
  return *value;
}

}  // namespace dovel
