#include "DovelKit/Text/UTF8Text.hpp"

#include <utf8proc.h>

namespace dovel {
namespace {

// Bytes of the sequence at the start of `rest`, or a negative count of
// bytes to skip as one ill-formed unit.
utf8proc_ssize_t nextSequence(std::string_view rest, utf8proc_int32_t& codePoint) {
  auto size = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rest.data()),
                               static_cast<utf8proc_ssize_t>(rest.size()), &codePoint);
  return size > 0 ? size : -1;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  while (!bytes.empty()) {
    utf8proc_int32_t codePoint = 0;
    auto size = nextSequence(bytes, codePoint);
    if (size < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(size));
  }
  return true;
}

std::string repairedUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    utf8proc_int32_t codePoint = 0;
    auto size = nextSequence(bytes, codePoint);
    if (size < 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
      continue;
    }
    out.append(bytes.substr(0, static_cast<std::size_t>(size)));
    bytes.remove_prefix(static_cast<std::size_t>(size));
  }
  return out;
}

}  // namespace dovel
