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

namespace {

// Whether `text` prints as itself: nothing in it is escaped, and it does not
// start as the $'…' form does.
bool printsAsWritten(std::string_view text) { return !text.starts_with("$'") && escapedControls(text) == text; }

// `text` in $'…', its backslashes and quotes escaped and what escapedControls
// escapes written in `form`.
std::string dollarQuoted(std::string_view text, EscapeForm form) {
  std::string backslashed;
  backslashed.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '\'') backslashed += '\\';
    backslashed += c;
  }
  return "$'" + escapedControls(backslashed, form) + "'";
}

}  // namespace

std::string shellQuoted(std::string_view text) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  // Printed, a control or unseen character would be escaped anyway; in $'…'
  // its bytes escaped read back as the character in any locale.
  if (escapedControls(text) != text) return dollarQuoted(text, EscapeForm::shellBytes);
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The $'…' form in bytes: bash reads \u only in a UTF-8 locale, but a
// byte escape in any, so what is shown pastes back as the same text.
std::string shownText(std::string_view text) {
  return printsAsWritten(text) ? std::string(text) : dollarQuoted(text, EscapeForm::shellBytes);
}

std::string quotedText(std::string_view text) {
  return printsAsWritten(text) ? "'" + std::string(text) + "'" : dollarQuoted(text, EscapeForm::shellBytes);
}

}  // namespace dovel
