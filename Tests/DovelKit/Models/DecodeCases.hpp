#pragma once

// Table helpers for record tests: documents that must fail, and documents
// that must decode and encode to an exact text.

#include <initializer_list>
#include <string_view>

#include <gtest/gtest.h>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel::test {

struct FailureCase {
  std::string_view json;
  DecodeErrorKind kind;
  std::string_view path;
};

template <class T>
void expectFailures(std::initializer_list<FailureCase> cases) {
  for (const auto& c : cases) {
    auto result = decodeJSON<T>(c.json);
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().kind, c.kind) << c.json << ": " << result.error().message();
    EXPECT_EQ(result.error().path, c.path) << c.json;
  }
}

struct RoundTripCase {
  std::string_view json;
  std::string_view encoded;  // what the decoded value writes back
};

template <class T>
void expectRoundTrips(std::initializer_list<RoundTripCase> cases) {
  for (const auto& c : cases) {
    auto value = decodeJSON<T>(c.json);
    ASSERT_TRUE(value) << c.json << ": " << value.error().message();
    auto encoded = encodeJSON(*value);
    ASSERT_TRUE(encoded) << c.json;
    EXPECT_EQ(*encoded, c.encoded) << c.json;
    auto again = decodeJSON<T>(*encoded);
    ASSERT_TRUE(again) << *encoded;
    EXPECT_TRUE(equal(*again, *value)) << *encoded;
  }
}

}  // namespace dovel::test
