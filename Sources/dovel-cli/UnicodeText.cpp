/*
 * slugify turns a name into a slug. It drops characters that show nothing and lower-cases the rest
 * with the root locale. It then walks the grapheme clusters, keeping those that start with a
 * letter or number and turning every run of other clusters into one hyphen. Hyphens at either end
 * are trimmed.
 */
#include "dovel-cli/UnicodeText.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "DovelKit/Text/UnseenCharacters.hpp"

namespace dovel {
namespace {

icu::UnicodeString unicodeOf(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool isLetterOrNumber(UChar32 scalar) {
  return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A mark that starts a cluster has no letter to sit on: kept, it would join
// the hyphen before it, and the slug would not be its own slug.
bool isMark(UChar32 scalar) { return (U_GET_GC_MASK(scalar) & U_GC_M_MASK) != 0; }

}  // namespace

std::string slugify(std::string_view text) {
  icu::UnicodeString lower = unicodeOf(withoutUnseenCharacters(text));
  // The root locale keeps the lower-casing the same whatever the user's locale is.
  lower.toLower(icu::Locale::getRoot());

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString slug;
  bool lastWasHyphen = false;
  // If the iterator cannot be created, nothing is appended and the result is empty.
  if (U_SUCCESS(status)) {
    clusters->setText(lower);
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
      const UChar32 first = lower.char32At(start);
      // The whole cluster is appended, so marks after a letter stay with it.
      if (isLetterOrNumber(first) && !isMark(first)) {
        slug.append(lower, start, end - start);
        lastWasHyphen = false;
      } else if (!lastWasHyphen) {
        slug.append(u'-');
        lastWasHyphen = true;
      }
    }
  }
  std::string out;
  slug.toUTF8String(out);
  // "!Clock!" walks to "-clock-" and trims to "clock". Text with no letter or number trims to
  // nothing, and the function returns empty.
  auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

}  // namespace dovel
