#pragma once

#include <string>

namespace dovel {

// A fresh version-4 UUID from OpenSSL's random source, lower-case
// 8-4-4-4-12 hexadecimal digits (36 characters).
std::string randomUUID();

}  // namespace dovel
