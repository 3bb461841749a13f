#include "DovelKit/Text/EscapedControls.hpp"

#include "DovelKit/Text/UTF8Sequence.hpp"
#include "DovelKit/Text/UnseenCharacters.hpp"

namespace dovel {
namespace {

void appendByteEscape(std::string& out, unsigned char byte) {
  constexpr char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[byte >> 4];
  out += hex[byte & 0xf];
}

// A control character as the escape a script or a person reads: "\n",
// "\u001b".
void appendControlEscape(std::string& out, unsigned char byte) {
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
    default:
      appendUnicodeEscape(out, byte, UnicodeEscape::json);
  }
}

// A character that shows nothing, as its code point.
void appendUnseenEscape(std::string& out, char32_t code, EscapeForm form) {
  appendUnicodeEscape(out, code, form == EscapeForm::json ? UnicodeEscape::json : UnicodeEscape::text);
}

}  // namespace

void forEachEscapedPiece(std::string_view text, EscapeForm form, const EscapedPieceSink& sink) {
  auto unseen = charactersShownEscaped(text);
  auto nextUnseen = unseen.begin();
  std::size_t plainStart = 0;
  std::string escape;
  const auto emit = [&](std::size_t index, std::size_t length) {
    if (plainStart < index) sink(text.substr(plainStart, index - plainStart), false);
    sink(escape, true);
    escape.clear();
    plainStart = index + length;
  };
  for (std::size_t index = 0; index < text.size(); ++index) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7f) {
      appendControlEscape(escape, byte);
      emit(index, 1);
    } else if (byte == 0xc2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[index + 1]) <= 0x9f) {
      // U+0080 to U+009F in UTF-8: some terminals take U+009B as CSI.
      appendControlEscape(escape, static_cast<unsigned char>(text[index + 1]));
      emit(index, 2);
      ++index;
    } else if (nextUnseen != unseen.end() && nextUnseen->offset == index) {
      appendUnseenEscape(escape, nextUnseen->code, form);
      emit(index, nextUnseen->length);
      index += nextUnseen->length - 1;
      ++nextUnseen;
    } else if (byte >= 0x80) {
      // One character whole; bytes that are not UTF-8 (a file's name), which
      // a terminal would show as U+FFFD, as the bytes they are.
      std::size_t invalid = 0;
      auto length = utf8SequenceLength(text.substr(index), invalid);
      auto bytes = text.substr(index, length == 0 ? invalid : length);
      if (length == 0 && form != EscapeForm::json) {
        for (char c : bytes) appendByteEscape(escape, static_cast<unsigned char>(c));
        emit(index, bytes.size());
      }
      index += bytes.size() - 1;
    }
  }
  if (plainStart < text.size()) sink(text.substr(plainStart), false);
}

std::string escapedControls(std::string_view text, EscapeForm form) {
  std::string out;
  out.reserve(text.size());
  forEachEscapedPiece(text, form, [&](std::string_view piece, bool) { out += piece; });
  return out;
}

}  // namespace dovel
