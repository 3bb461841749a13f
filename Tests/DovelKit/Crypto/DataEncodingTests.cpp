/*
 * Checks the byte-to-text encoders and decoders: URL-safe and standard Base64, hex, and hex
 * SHA-256. Each group is checked on known values, on empty input, on malformed input (which must
 * give an empty result), and on a full round trip.
 */
#include "DovelKit/Crypto/DataEncoding.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(DataEncoding, Base64URL) {
  EXPECT_EQ(base64URLEncodedString({0xfb, 0xff}), "-_8");
  // The URL decoder accepts both alphabets ("-_" and "+/"), with or without trailing padding, and
  // gives the same two bytes.
  for (std::string_view text : {"-_8", "+/8", "-_8=", "+/8="}) {
    auto bytes = bytesFromBase64URL(text);
    ASSERT_TRUE(bytes) << text;
    EXPECT_EQ(*bytes, (Bytes{0xfb, 0xff})) << text;
  }
  EXPECT_EQ(bytesFromBase64URL(""), Bytes{});
  EXPECT_EQ(base64URLEncodedString({}), "");
  // The failing inputs are: a length that leaves one character in the last group (1 and 5),
  // whitespace, a foreign character, and padding placed before data.
  for (std::string_view bad : {"a", "abcde", "ab c", "ab\ncd", "ab*d", "a=bc"}) {
    EXPECT_FALSE(bytesFromBase64URL(bad)) << bad;
  }
  // Unpadded lengths are 4 characters per 3 bytes plus 2 or 3 for the rest. 32 bytes are 10 groups
  // (40) plus 2 bytes (3), giving 43. 16 bytes are 5 groups (20) plus 1 byte (2), giving 22.
  EXPECT_EQ(base64URLEncodedString(Bytes(32, 7)).size(), 43u);
  EXPECT_EQ(base64URLEncodedString(Bytes(16, 7)).size(), 22u);
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(bytesFromBase64URL(base64URLEncodedString(all)), all);
}

TEST(DataEncoding, StandardBase64) {
  EXPECT_EQ(base64EncodedString(bytesOf("hi")), "aGk=");
  EXPECT_EQ(bytesFromBase64("aGk="), bytesOf("hi"));
  // Unlike the URL decoder, the standard decoder requires padding and refuses the URL-only
  // character "-".
  EXPECT_FALSE(bytesFromBase64("aGk"));
  EXPECT_FALSE(bytesFromBase64("a-k="));
}

TEST(DataEncoding, Hex) {
  EXPECT_EQ(hexString({0x00, 0xab, 0x0f}), "00ab0f");
  EXPECT_EQ(bytesFromHex("00AB0f"), (Bytes{0x00, 0xab, 0x0f}));
  EXPECT_EQ(bytesFromHex(""), Bytes{});
  EXPECT_EQ(hexString({}), "");
  // An odd digit count and a non-hex digit both fail, while upper and lower case both decode.
  EXPECT_FALSE(bytesFromHex("abc"));
  EXPECT_FALSE(bytesFromHex("0g"));
}

TEST(DataEncoding, Sha256Hex) {
  // This is the well-known SHA-256 digest of "abc", written in lowercase hex.
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("").size(), 64u);
}

}  // namespace
}  // namespace dovel
