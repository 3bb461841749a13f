#pragma once

// What the fuzz targets share: a property check that ends the run as a
// finding, and the input as text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <utf8proc.h>

namespace dovel::fuzz {

// A broken property is a fault like a crash: libFuzzer keeps the input.
inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Well-formed UTF-8, as utf8proc judges it: an oracle apart from our writer's.
inline bool isUTF8(std::string_view text) {
  auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    auto length = utf8proc_iterate(at, left, &codepoint);
    if (length <= 0) return false;
    at += length;
    left -= length;
  }
  return true;
}

}  // namespace dovel::fuzz
