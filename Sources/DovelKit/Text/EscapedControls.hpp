#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dovel {

// How escapedControls writes what it escapes: for people ("\n", "\u001b",
// "\u202e", one code point past U+FFFF: "\U00013430"), or inside JSON
// strings, where past U+FFFF takes a surrogate pair ("\ud80d\udc30") and the
// JSON stays valid.
enum class EscapeForm { text, json };

// `text` with every control character (C0, DEL, C1), every line or
// paragraph separator and every character that shows nothing where it
// stands (a direction mark or override, a joiner that joins nothing; see
// charactersShownEscaped) escaped, so that a name, a note or a command
// cannot move the cursor, retitle the window, split a line, reorder it or
// hide a character that tells two texts apart. Bytes that are not UTF-8
// (in a file's name) are written "\xe9", except in the json form; other
// bytes stay as they are. The command line's messages and results pass
// through it.
std::string escapedControls(std::string_view text, EscapeForm form = EscapeForm::text);

// escapedControls in pieces, in order: each run of text that stays as it
// is, and each escape whole, so that a view can set the escapes apart from
// the text around them.
using EscapedPieceSink = std::function<void(std::string_view piece, bool escape)>;
void forEachEscapedPiece(std::string_view text, EscapeForm form, const EscapedPieceSink& sink);

}  // namespace dovel
