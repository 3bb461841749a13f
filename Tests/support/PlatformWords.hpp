#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace dovel::test {

// The words of another platform that a text people or agents read must not
// use on this one (the computer, its settings, its programs and keys), each
// with a little of the text around it. Wire names such as macName are not
// words of the text and never match.
inline std::vector<std::string> foreignPlatformWords(std::string_view text) {
  static const std::regex words(
      R"(\bMacs?\b|\bmacOS\b|\bbundle id|\bFinder\b|Activity Monitor|System Settings|System Preferences|)"
      R"(\bSpotlight\b|\bDock\b|Terminal\.app|⌘|⌃|⌥)");
  std::vector<std::string> found;
  const std::string all(text);
  for (std::sregex_iterator it(all.begin(), all.end(), words), end; it != end; ++it) {
    const auto at = static_cast<std::size_t>(it->position());
    const auto from = at < 30 ? 0 : at - 30;
    found.push_back(all.substr(from, at - from + it->length() + 30));
  }
  return found;
}

}  // namespace dovel::test
