/*
 * Each text the tool echoes is turned into one shell word. piecesOf splits the text into
 * characters: single ASCII bytes, runs of bytes that are not UTF-8, and whole UTF-8 sequences. It
 * marks each as bare, quoted, shown as itself, or escaped, and the marks depend on the terminal
 * charset. shellWord then picks the form from those marks: any escaped piece gives $'…', any
 * quoted piece or an empty text gives single quotes, and otherwise the text is written as is.
 * terminalCharset caches the locale's answer, wordAsName undoes the NUL encoding, and
 * suggestedCommand builds advice lines from shellWord.
 */
#include "dovel-cli/ShellWord.hpp"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "DovelKit/Text/UTF8Sequence.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"

namespace dovel {
namespace {

// What bash and zsh, interactive or not, read as itself in a bare word,
// whatever follows; zsh reads a word that starts with "=" as a command's path.
bool isBare(char c, bool first) {
  // Only the first character is checked for "=": "a=b" stays bare, but "=cmd" is quoted.
  if (first && c == '=') return false;
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

// A blank that prints as a space (a no-break space, an ideographic space, a
// blank braille pattern) would hide what tells two names apart.
bool isBlankBeyondSpace(UChar32 code) {
  // U+2800 is listed by hand because its general category is not a space separator, yet it prints
  // blank.
  return code == 0x2800 || (code != 0x20 && u_charType(code) == U_SPACE_SEPARATOR);
}

// One character of a text, as the word shows it.
enum class Shown { bare, quoted, itself, escaped };

// `length` is in bytes. The pieces cover the text in order with no gap, and dollarQuoted rebuilds
// the text by walking them with that rule.
struct Piece {
  std::size_t length;
  Shown shown;
};

// The characters of `text` in order, each with how it shows.
std::vector<Piece> piecesOf(std::string_view text, TerminalCharset charset) {
  std::vector<Piece> pieces;
  // nextUnseen only moves forward as index grows, so this relies on the offsets being in ascending
  // order.
  const auto unseen = charactersShownEscaped(text);
  auto nextUnseen = unseen.begin();
  std::size_t index = 0;
  while (index < text.size()) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80) {
      const bool control = byte < 0x20 || byte == 0x7f;
      // ASCII controls are escaped, and the space and shell characters are quoted. For example, "a
      // b" gives the pieces bare, quoted, bare.
      pieces.push_back({1, control ? Shown::escaped : isBare(text[index], index == 0) ? Shown::bare : Shown::quoted});
      index += 1;
      continue;
    }
    std::size_t invalid = 0;
    // A length of 0 means the bytes here are not UTF-8. The `invalid` bytes become one escaped
    // piece, and each of them is written as \xHH.
    const auto length = utf8SequenceLength(text.substr(index), invalid);
    if (length == 0) {
      pieces.push_back({invalid, Shown::escaped});
      index += invalid;
      continue;
    }
    while (nextUnseen != unseen.end() && nextUnseen->offset < index) ++nextUnseen;
    const bool isUnseen = nextUnseen != unseen.end() && nextUnseen->offset == index;
    std::int32_t at = 0;
    UChar32 code = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data() + index), at, static_cast<std::int32_t>(length), code);
    // U+0080 to U+009F: some terminals take U+009B as the start of a command.
    const bool control = code < 0xa0;
    // In a charset other than UTF-8 every character past ASCII is escaped, so the printed word is
    // plain ASCII.
    const bool escaped = charset != TerminalCharset::utf8 || isUnseen || control || isBlankBeyondSpace(code);
    pieces.push_back({length, escaped ? Shown::escaped : Shown::itself});
    index += length;
  }
  return pieces;
}

// For 0x1b this appends "\x1b", in lower-case hex. NUL becomes the two escapes of its overlong
// form, which wordAsName maps back.
void appendByteEscape(std::string& out, unsigned char byte) {
  constexpr char hex[] = "0123456789abcdef";
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\xc0\\x80";
      return;
    default:
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
  }
}

// Pieces that are not escaped keep their bytes, with a backslash in front of each backslash and
// quote. So "it's" plus a line feed becomes $'it\'s\n'.
std::string dollarQuoted(std::string_view text, const std::vector<Piece>& pieces) {
  std::string out = "$'";
  std::size_t index = 0;
  for (const auto& piece : pieces) {
    const auto bytes = text.substr(index, piece.length);
    index += piece.length;
    if (piece.shown == Shown::escaped) {
      for (char c : bytes) appendByteEscape(out, static_cast<unsigned char>(c));
      continue;
    }
    for (char c : bytes) {
      if (c == '\\' || c == '\'') out += '\\';
      out += c;
    }
  }
  return out + "'";
}

// "it's" becomes 'it'\''s': the quote closes, an escaped quote is added, and a new quote opens.
std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Whether the tool would take `argument` as an option or a request for help.
bool readsAsOption(std::string_view argument) { return argument.starts_with("--") || argument == "-h"; }

}  // namespace

// The function-local static is set up once, even with several threads. newlocale with "" reads
// LC_ALL, LC_CTYPE and LANG. A failure, or any codeset other than exactly "UTF-8", counts as
// other.
TerminalCharset terminalCharset() {
  static const TerminalCharset charset = [] {
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return TerminalCharset::other;
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    ::freelocale(locale);
    return utf8 ? TerminalCharset::utf8 : TerminalCharset::other;
  }();
  return charset;
}

std::string shellWord(std::string_view text, TerminalCharset charset) {
  const auto pieces = piecesOf(text, charset);
  auto shows = [&](Shown shown) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& piece) { return piece.shown == shown; });
  };
  if (shows(Shown::escaped)) return dollarQuoted(text, pieces);
  if (text.empty() || shows(Shown::quoted)) return singleQuoted(text);
  return std::string(text);
}

// "a\xc0\x80b" becomes the three bytes 'a', NUL, 'b'. Each overlong pair is replaced in turn, and
// the text after the last one is appended as is.
std::string wordAsName(std::string_view word) {
  constexpr std::string_view overlongNUL = "\xc0\x80";
  std::string name;
  name.reserve(word.size());
  for (auto found = word.find(overlongNUL); found != std::string_view::npos; found = word.find(overlongNUL)) {
    name.append(word.substr(0, found)).push_back('\0');
    word.remove_prefix(found + overlongNUL.size());
  }
  return name.append(word);
}

// An option valued "-5" with key "--since" is shown as " --since=-5", so the value cannot read as
// an option. With argument "-h" the result is "dovel delete -- -h", with any options before the
// "--".
std::string suggestedCommand(std::string_view command, const std::vector<std::string>& arguments,
                             const std::vector<ShownOption>& options) {
  std::string optionText;
  for (const auto& [key, value] : options) {
    optionText += " " + key + (value.starts_with("-") ? "=" : " ") + shellWord(value);
  }
  std::string argumentText;
  for (const auto& argument : arguments) argumentText += " " + shellWord(argument);
  const bool endOptions = std::any_of(arguments.begin(), arguments.end(), readsAsOption);
  std::string line = "dovel " + std::string(command);
  if (endOptions) return line + optionText + " --" + argumentText;
  return line + argumentText + optionText;
}

}  // namespace dovel
