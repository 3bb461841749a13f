#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Crypto/KeychainError.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// Small secrets kept across runs in an owner-only file store: one file per
// service and account under <support folder>/Keychain/, folders 0700, files
// 0600, each write an atomic rename so that a reader sees the old value or
// the new one, never a torn or missing one. An empty item counts as missing.
// Stateless; every operation may run on any thread.
namespace DovelKeychain {

inline constexpr std::string_view defaultService = "xyz.dovel.keychain";

// A read that tells the three outcomes apart: an error when the item could
// not be read, an empty optional when there is none, else the value.
template <class T>
using Read = Expected<std::optional<T>, KeychainError>;

// Where the item lives; nothing when no support folder can be found.
std::optional<std::filesystem::path> itemPath(std::string_view account, std::string_view service = defaultService);

// Replaces the item's value. On an error the previous value is kept.
[[nodiscard]] std::optional<KeychainError> set(const Bytes& value, std::string_view account,
                                               std::string_view service = defaultService);
Read<Bytes> read(std::string_view account, std::string_view service = defaultService);
// The value, or nothing when there is none or it could not be read.
std::optional<Bytes> get(std::string_view account, std::string_view service = defaultService);
// Removes the item; a missing item is no error.
void delete_(std::string_view account, std::string_view service = defaultService);

[[nodiscard]] std::optional<KeychainError> setString(std::string_view text, std::string_view account,
                                                     std::string_view service = defaultService);
// Bytes that are not valid UTF-8 read as no item.
Read<std::string> readString(std::string_view account, std::string_view service = defaultService);
std::optional<std::string> string(std::string_view account, std::string_view service = defaultService);

// The stored text, or a new one from `make` stored first. A failed read is
// passed on and never replaced by a new value.
Expected<std::string, KeychainError> stringOrCreate(std::string_view account, const std::function<std::string()>& make,
                                                    std::string_view service = defaultService);

template <class T>
[[nodiscard]] std::optional<KeychainError> setCodable(const T& value, std::string_view account,
                                                      std::string_view service = defaultService) {
  auto json = encodeJSON(value);
  if (!json) return KeychainError{KeychainError::Kind::encodingFailed, 0, json.error().description};
  return set(bytesOf(*json), account, service);
}

// A value that does not decode as T reads as no item.
template <class T>
Read<T> readCodable(std::string_view account, std::string_view service = defaultService) {
  auto bytes = read(account, service);
  if (!bytes) return bytes.error();
  if (!*bytes) return std::optional<T>();
  auto value = decodeJSON<T>(textOf(**bytes));
  if (!value) return std::optional<T>();
  return std::optional<T>(std::move(*value));
}

template <class T>
std::optional<T> codable(std::string_view account, std::string_view service = defaultService) {
  auto value = readCodable<T>(account, service);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace DovelKeychain

}  // namespace dovel
