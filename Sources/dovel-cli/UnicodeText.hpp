#pragma once

#include <string>
#include <string_view>

namespace dovel {

// Lower-case letters and numbers of any script, every run of other
// characters one "-", no "-" at either end ("My Clock!" → "my-clock").
// Characters are grapheme clusters, and only what is drawn counts: a
// character that shows nothing (a joiner that joins nothing, a zero-width
// space; see unseenCharacters) is left out. The result may be empty.
std::string slugify(std::string_view text);

}  // namespace dovel
