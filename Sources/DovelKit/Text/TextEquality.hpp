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
// forms, case, characters that show nothing in any context (a zero-width
// space, a Hangul filler, a direction mark) and control characters taken
// out, spaces of every kind (a blank braille pattern too) as one ASCII
// space, none at either end. "Café" (either form), "CAFÉ", "Café " and
// "Ca\u200Bfé" read alike. Joiners, non-joiners and variation selectors
// stay: a family joined into one glyph is not its members side by side.
// Invalid UTF-8 comes back unchanged.
std::string nameAsRead(std::string_view text);

// Whether a name or icon value reads as nothing: nameAsRead leaves nothing,
// or only joiners and selectors with nothing to join or select. It would
// show as a blank where the name stands.
bool readsAsEmpty(std::string_view text);

}  // namespace dovel
