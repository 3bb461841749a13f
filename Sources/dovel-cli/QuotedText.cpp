#include "dovel-cli/QuotedText.hpp"

#include <algorithm>

#include "dovel-cli/Console.hpp"

namespace dovel {

std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string shellQuoted(std::string_view text) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  if (escapedControls(text) != text) {
    // Printed, a control or unseen character would be escaped anyway; in
    // $'…' its bytes escaped read back as the character in any locale.
    std::string backslashed;
    for (char c : text) {
      if (c == '\\' || c == '\'') backslashed += '\\';
      backslashed += c;
    }
    return "$'" + escapedControls(backslashed, EscapeForm::shellBytes) + "'";
  }
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace dovel
