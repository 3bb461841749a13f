#pragma once

// Made by relay_e2e_vectors.py with Python's cryptography package; do not edit.
// The chunk frame (c2s key) and fin frame (s2c key) carry request id
// 0x0102030405060708 and counters 9 and 10; the chunk's plaintext is "hello, relay".

#include <cstdint>
#include <string_view>

namespace dovel::RelayE2EVectors {

// Each value stays on the one line written for it.
// clang-format off
inline constexpr std::uint64_t reqId = 0x0102030405060708;
inline constexpr std::uint32_t counter = 9;
inline constexpr std::string_view plaintext = "hello, relay";
inline constexpr std::string_view privA = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
inline constexpr std::string_view privB = "4142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f60";
inline constexpr std::string_view hubId = "hub-7f3a";
inline constexpr std::string_view deviceId = "\x64\x65\x76\x69\x63\x65\x2d\xc3\xa9\x74\xc3\xa9";
inline constexpr std::string_view sessionToken = "tok3n-s3cret";
inline constexpr std::string_view sessionId = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
inline constexpr std::string_view pubA = "07a37cbc142093c8b755dc1b10e86cb426374ad16aa853ed0bdfc0b2b86d1c7c";
inline constexpr std::string_view pubB = "64b101b1d0be5a8704bd078f9895001fc03e8e9f9522f188dd128d9846d48466";
inline constexpr std::string_view sharedSecret = "26c2c17fdb82161cb21ad16e721315355b64d1763119b10bfc962530dc7cc163";
inline constexpr std::string_view keyC2S = "a407d20cad9c267eec76e43f2e5a1cd0ee95d722d960c1ba29770378bcff4b84";
inline constexpr std::string_view keyS2C = "7491df1e5e3aa4e3a19bf49b4a82c27505f55ceb55dc92c8bffd524a3d0bd553";
inline constexpr std::string_view helloMAC = "323f49ab1445ec669a7fc740633be20c62d63c73fe64940437f6e671c11a964a";
inline constexpr std::string_view replyMAC = "df82125714e9ed75af0a528e5bed72d450123e0674c8038b8401b289ffdf6040";
inline constexpr std::string_view chunkFrame = "0102a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0102030405060708000000092b1767f47b69c4c14ce4cec62b1201465825619ff67a71e8ec465b77";
inline constexpr std::string_view finFrame = "0103a0a1a2a3a4a5a6a7a8a9aaabacadaeaf01020304050607080000000a469f69d1afb3b360a6acda26053863f9";
// clang-format on

}  // namespace dovel::RelayE2EVectors
