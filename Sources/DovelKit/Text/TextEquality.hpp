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

// What nameAsRead lets no two names differ by, as messages tell people.
inline constexpr std::string_view kNameAsReadRule =
    "names are compared as they read: case, width, accents' forms, emoji or text style, the quotes \u2018 "
    "\u2019 ' (one quote), the dashes - \u2010 \u2013 \u2014 and the minus sign \u2212 (one dash), spaces of "
    "every kind, line and paragraph separators and a blank braille pattern (each one space, a run of them one, "
    "none at either end), control characters and characters that show nothing there (a zero-width space, a "
    "joiner that joins nothing) do not tell two apart";

// Whether a name or icon value reads as nothing (nameAsRead leaves
// nothing): it would show as a blank where the name stands.
bool readsAsEmpty(std::string_view text);

}  // namespace dovel
