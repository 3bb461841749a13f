#pragma once

#include <string>
#include <string_view>

namespace dovel {

// True when the two UTF-8 texts are canonically equivalent (equal after NFC),
// so "é" precomposed equals "e" followed by a combining acute accent.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The text in Unicode normalisation form C; invalid UTF-8 comes back unchanged.
std::string nfc(std::string_view text);

// The text as a person reads it, for telling names apart: compatibility
// forms, case, characters that show nothing where they stand (a zero-width
// space, a direction mark, a joiner that joins nothing, a variation
// selector; see unseenCharacters) and control characters taken out, spaces
// of every kind (a blank braille pattern and a line separator too) as one
// ASCII space, none at either end. "Café" (either form), "CAFÉ", "Café ",
// "Ca\u200Bfé" and "Café\u200C" read alike, and so do "\u2764" and
// "\u2764\uFE0F": a heart in emoji style is the same heart. A joiner that
// makes one family glyph of three faces stays, and so does a non-joiner
// that keeps two Persian letters apart. Invalid UTF-8 comes back unchanged.
std::string nameAsRead(std::string_view text);

// Whether a name or icon value reads as nothing (nameAsRead leaves
// nothing): it would show as a blank where the name stands.
bool readsAsEmpty(std::string_view text);

}  // namespace dovel
