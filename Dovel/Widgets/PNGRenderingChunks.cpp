/*
 * Rebuilds a PNG with only the chunks that draw. It walks the chunk sequence after the signature
 * and checks each chunk's length, type and extent. It copies critical chunks and the allowed
 * ancillary ones, and returns at IEND. Any broken or unknown critical chunk refuses the whole
 * input.
 */
#include "Dovel/Widgets/PNGRenderingChunks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace dovel {

namespace {

constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
constexpr std::array<std::string_view, 4> criticalTypes{"IHDR", "PLTE", "IDAT", "IEND"};
constexpr std::array<std::string_view, 4> keptAncillaryTypes{"tRNS", "gAMA", "cHRM", "sRGB"};
// PNG caps a chunk's length at 2^31 - 1.
constexpr std::uint32_t maxChunkLength = 0x7fffffffu;

// Reads four bytes as an unsigned big-endian value; casting to unsigned char keeps high bytes from
// sign-extending.
std::uint32_t bigEndian32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <std::size_t N>
bool isOneOf(std::string_view type, const std::array<std::string_view, N>& types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

std::optional<QByteArray> pngRenderingChunks(const QByteArray& bytes) {
  const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (!all.starts_with(signature)) return std::nullopt;
  QByteArray kept(signature.data(), static_cast<qsizetype>(signature.size()));
  std::size_t at = signature.size();
  // Each chunk: a 4-byte length, a 4-byte type, the data, a 4-byte CRC.
  while (all.size() - at >= 12) {
    // The loop condition guarantees the 12 framing bytes exist here, so reading the length and
    // type cannot run past the end.
    const std::uint32_t length = bigEndian32(all.data() + at);
    const std::string_view type = all.substr(at + 4, 4);
    // The length and type are checked before the length is used to size anything.
    if (length > maxChunkLength || !std::all_of(type.begin(), type.end(), isLetter)) return std::nullopt;
    // The whole chunk, including its 12 framing bytes: a 13-byte IHDR spans 25.
    const std::size_t size = 12 + std::size_t{length};
    // A chunk longer than the bytes that remain means the input is truncated.
    if (all.size() - at < size) return std::nullopt;
    // A capital first letter marks a chunk the picture cannot do without.
    const bool critical = type[0] >= 'A' && type[0] <= 'Z';
    // An unrecognised critical chunk refuses the whole file instead of being dropped.
    if (critical && !isOneOf(type, criticalTypes)) return std::nullopt;
    if (critical || isOneOf(type, keptAncillaryTypes)) {
      // The chunk is copied whole, CRC included, so the output stays a valid chunk stream.
      kept.append(all.data() + at, static_cast<qsizetype>(size));
    }
    at += size;
    // Any bytes after IEND are ignored.
    if (type == "IEND") return kept;
  }
  // The data ran out, with fewer than 12 bytes left, before any IEND.
  return std::nullopt;
}

}  // namespace dovel
