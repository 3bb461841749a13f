#pragma once

#include <string>
#include <string_view>

namespace dovel {

// Equal under Unicode default case folding ("Clock" and "CLOCK"), with no
// trimming or other normalisation.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Lower-case letters and numbers of any script, every run of other
// characters one "-", no "-" at either end ("My Clock!" → "my-clock").
// Characters are grapheme clusters; the result may be empty.
std::string slugify(std::string_view text);

}  // namespace dovel
