#include "DovelKit/Protocol/RecordNames.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel {
namespace {

constexpr std::size_t maxNameCharacters = 64;

// A grapheme cluster passes when its first code point is Alphabetic or has a
// numeric type, or when it is exactly "_" or "-".
bool isNameCharacter(std::string_view cluster) {
  if (cluster == "_" || cluster == "-") return true;
  UChar32 first = 0;
  std::int32_t offset = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(cluster.data()), offset, static_cast<std::int32_t>(cluster.size()),
          first);
  if (first < 0) return false;
  return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) || u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isASCIINameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isWellFormedUTF8WithoutASCIIPunctuation(std::string_view text) {
  // No ASCII character other than letters, digits, "_" and "-" may appear
  // anywhere, not even inside a cluster: the name becomes a file name. In
  // UTF-8 the ASCII characters are exactly the bytes below 0x80.
  return isValidUTF8(text) && std::all_of(text.begin(), text.end(), [](char c) {
           return static_cast<unsigned char>(c) >= 0x80 || isASCIINameByte(c);
         });
}

}  // namespace

bool isValidRecordName(std::string_view name) {
  if (name.empty() || name.size() > maxNameCharacters * 64) return false;
  // Plain ASCII names, the usual case, are one cluster per byte: no need to
  // open a break iterator for them.
  if (std::all_of(name.begin(), name.end(), isASCIINameByte)) return name.size() <= maxNameCharacters;
  if (!isWellFormedUTF8WithoutASCIIPunctuation(name)) return false;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> text(
      utext_openUTF8(nullptr, name.data(), static_cast<std::int64_t>(name.size()), &status), &utext_close);
  if (U_FAILURE(status)) return false;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> clusters(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status),
                                                                  &ubrk_close);
  if (U_FAILURE(status)) return false;
  ubrk_setUText(clusters.get(), text.get(), &status);
  if (U_FAILURE(status)) return false;

  std::size_t count = 0;
  std::int32_t start = ubrk_first(clusters.get());
  for (std::int32_t end = ubrk_next(clusters.get()); end != UBRK_DONE; start = end, end = ubrk_next(clusters.get())) {
    if (++count > maxNameCharacters) return false;
    if (!isNameCharacter(name.substr(start, end - start))) return false;
  }
  return count > 0;
}

}  // namespace dovel
