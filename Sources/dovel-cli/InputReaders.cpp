/*
 * Turns command-line inputs (an HTML path, an icon spec, a JSON argument) into checked values, or
 * into a CLIError that says what is wrong. Each reader bounds its read by a HubLimits cap through
 * readWholeFile or readAll. It maps file_too_large to one shared "too large" message and other
 * read errors to the system's message. readHTML and parseIcon then check the content: UTF-8,
 * non-blank text and the PNG signature. readJSONArg parses the bytes and refuses repeated object
 * members. defaultName only cuts the path string.
 */
#include "dovel-cli/InputReaders.hpp"

#include <unistd.h>

#include <iostream>
#include <iterator>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/RepeatedMember.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "dovel-cli/FileReading.hpp"
#include "dovel-cli/ShellWord.hpp"

namespace dovel {
namespace {

bool tooLarge(const std::error_code& error) { return error == std::errc::file_too_large; }

// Shared wording for any input over its cap; callers pass `what` already holding the quoted path
// or the source's name.
CLIError tooLargeError(const std::string& what, std::size_t limit) {
  return CLIError{what + " is too large — the hub accepts at most " + std::to_string(limit) + " bytes"};
}

// Every PNG file starts with these eight bytes.
constexpr std::string_view kPNGSignature{"\x89PNG\r\n\x1a\n", 8};

}  // namespace

Expected<std::string, CLIError> readHTML(const std::string& path) {
  auto contents = readWholeFile(path, HubLimits::maxHTMLBytes);
  // Tested before the general failure, so an oversized file gets the size message rather than the
  // system's text for file_too_large.
  if (!contents && tooLarge(contents.error()))
    return tooLargeError("HTML file " + shellWord(path), HubLimits::maxHTMLBytes);
  if (!contents) return CLIError{"cannot read HTML file " + shellWord(path) + " (" + contents.error().message() + ")"};
  if (!isValidUTF8(*contents)) return CLIError{"HTML file " + shellWord(path) + " is not valid UTF-8 text"};
  if (isBlank(*contents)) return CLIError{"HTML file " + shellWord(path) + " is empty — a widget needs its HTML"};
  return std::move(*contents);
}

std::string defaultName(std::string_view path) {
  auto slash = path.find_last_of('/');
  // Only '/' splits components: "dir/a.b.html" gives "a.b.html", whose last dot at 3 leaves "a.b".
  // A path ending in '/' leaves an empty name, which publishedName then refuses.
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.find_last_of('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

Expected<WidgetIcon, CLIError> parseIcon(std::string_view spec) {
  // Splits at the first colon, so the value may hold colons itself: "png:a:b.png" has kind "png"
  // and value "a:b.png".
  auto colon = spec.find(':');
  if (colon == std::string_view::npos) {
    return CLIError{"icon must be kind:value (emoji:📊, sf:chart.bar.fill, png:/path.png)"};
  }
  std::string kind(spec.substr(0, colon));
  std::string value(spec.substr(colon + 1));
  bool symbol = kind == "sf" || kind == "sfSymbol" || kind == "symbol";
  // A png value is a path; an emoji or symbol that reads as empty shows nothing.
  if (value.empty() || ((kind == "emoji" || symbol) && readsAsEmpty(value))) {
    const char* example = kind == "emoji" ? "emoji:📊" : symbol ? "sf:chart.bar.fill" : "png:/path/to.png";
    return CLIError{"icon " + shellWord(kind + ":") + " has nothing after the colon (" + example + ")"};
  }
  if (kind == "emoji") return WidgetIcon{WidgetIcon::Kind::emoji, value};
  if (symbol) return WidgetIcon{WidgetIcon::Kind::sfSymbol, value};
  if (kind == "png") {
    auto bytes = readWholeFile(value, HubLimits::maxIconPNGBytes);
    if (!bytes && tooLarge(bytes.error())) return tooLargeError("PNG " + shellWord(value), HubLimits::maxIconPNGBytes);
    if (!bytes) return CLIError{"cannot read PNG " + shellWord(value) + " (" + bytes.error().message() + ")"};
    if (!bytes->starts_with(kPNGSignature)) {
      return CLIError{shellWord(value) + " is not a PNG image (it does not start with the PNG signature)"};
    }
    // The icon carries the file's bytes as base64 text, not the path.
    return WidgetIcon{WidgetIcon::Kind::png, base64EncodedString(bytesOf(*bytes))};
  }
  return CLIError{"unknown icon kind " + shellWord(kind) + " (use emoji / sf / png)"};
}

Expected<JSONValue, CLIError> readJSONArg(const std::string& argument) {
  constexpr auto limit = HubLimits::maxBodyBytes;
  std::string bytes;
  if (argument == "-") {
    // Standard input is read through its descriptor, which stays open afterwards.
    auto contents = readAll(STDIN_FILENO, limit);
    if (!contents && tooLarge(contents.error())) return tooLargeError("standard input", limit);
    if (!contents) return CLIError{"cannot read standard input: " + contents.error().message()};
    bytes = std::move(*contents);
  } else if (argument.starts_with("@")) {
    auto path = argument.substr(1);
    auto contents = readWholeFile(path, limit);
    if (!contents && tooLarge(contents.error())) return tooLargeError(shellWord(path), limit);
    if (!contents) return CLIError{"cannot read " + shellWord(path) + " (" + contents.error().message() + ")"};
    bytes = std::move(*contents);
  } else {
    bytes = argument;
  }
  auto value = JSONValue::fromData(bytes);
  if (!value) return CLIError{value.error().message()};
  // A reader keeps only one of the two, so which was meant is unknown.
  if (auto repeated = repeatedMember(bytes)) {
    return CLIError{"the JSON gives the member " + shellWord(*repeated) + " twice — give each member once"};
  }
  return *value;
}

}  // namespace dovel
