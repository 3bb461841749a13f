// Widgets' PNG icons come from outside: only small, real PNGs decode.
#include <QBuffer>
#include <QImage>

#include <cstdint>

#include <gtest/gtest.h>

#include "Dovel/Widgets/PNGRenderingChunks.hpp"
#include "Dovel/Widgets/WidgetIconDecoding.hpp"
#include "Dovel/Widgets/WidgetIconProvider.hpp"
#include "support/Dovel/PopulatedHub.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

// Encodes a one-colour picture of an exact size with Qt's own writer, so tests get real files at
// chosen sizes in any format it writes; the buffer fills bytes in place.
QByteArray encoded(QSize size, const char* format) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor(194, 20, 58));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

TEST(WidgetIconDecoding, OnlyAPNGOfAtMostTheLargestSideDecodes) {
  qtApplication();
  const auto png = samplePNG();
  // Each oversized case keeps the height at 8, so only the width meets the limit: maxIconSide
  // passes and one more pixel fails.
  const struct {
    const char* what;
    QByteArray bytes;
    bool decodes;
  } cases[] = {
      {"a small PNG", png, true},
      {"a PNG of the largest side", encoded({maxIconSide, 8}, "PNG"), true},
      {"nothing", QByteArray(), false},
      {"a JPEG", encoded({16, 16}, "JPG"), false},
      {"text", QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), false},
      {"a PNG cut short", png.left(png.size() / 2), false},
      {"the PNG signature alone", png.left(8), false},
      {"a PNG one pixel too wide", encoded({maxIconSide + 1, 8}, "PNG"), false},
  };
  for (const auto& each : cases) {
    const auto image = decodeIconPNG(each.bytes);
    EXPECT_EQ(image.has_value(), each.decodes) << each.what;
    if (image) {
      // A decode that succeeds must also hand back pixels, not an empty image.
      EXPECT_FALSE(image->isNull()) << each.what;
    }
  }
}

TEST(WidgetIconDecoding, AHeaderClaimingAHugePictureIsRefusedBeforeDecoding) {
  auto png = samplePNG();
  // IHDR's width and height follow the signature and the chunk's length and type.
  const char huge[] = {0x00, 0x01, 0x00, 0x00};  // 65,536
  // Width sits at 8 + 4 + 4 = 16 and height 4 bytes later at 20; 65,536 by 65,536 claims over four
  // billion pixels, which a check on the header alone must refuse before any buffer is sized.
  png.replace(16, 4, huge, 4);
  png.replace(20, 4, huge, 4);
  EXPECT_FALSE(decodeIconPNG(png));
}

// One PNG chunk, framed and with its CRC, as a decoder checks it.
QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray typed = QByteArray(type, 4) + data;
  // The standard CRC-32 starts from all ones and is inverted at the end, taken over the type and
  // data but not the length.
  std::uint32_t crc = 0xffffffffu;
  for (const char byte : typed) {
    crc ^= static_cast<unsigned char>(byte);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only then, with no branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffffu;
  auto bigEndian = [](std::uint32_t value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
  };
  // The length counts the data alone: chunk("tEXt", "x") is 4 + 4 + 1 + 4 = 13 bytes with a length
  // of 1.
  return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(crc);
}

// `png` with text chunks after its header that inflate to a mebibyte each:
// compressed text (zTXt), international text (iTXt) and plain text (tEXt).
QByteArray withTextBombs(const QByteArray& png, int compressedCount) {
  const QByteArray inflated(1 << 20, 'A');
  // qCompress puts a 4-byte size before the zlib stream; PNG's compressed text wants the bare
  // stream.
  const QByteArray zlibStream = qCompress(inflated, 9).mid(4);  // without Qt's length prefix
  QByteArray chunks;
  for (int i = 0; i < compressedCount; ++i) {
    const QByteArray keyword = "Comment" + QByteArray::number(i);
    // zTXt is keyword, NUL, compression method 0, then the stream.
    chunks += chunk("zTXt", keyword + '\0' + '\0' + zlibStream);
    // iTXt is keyword, NUL, compressed flag 1, method 0, language "en" and NUL, an empty
    // translated keyword and NUL, then the stream; the "I" keeps its keyword apart from the zTXt
    // one.
    chunks += chunk("iTXt", "I" + keyword + '\0' + '\1' + '\0' + "en" + '\0' + '\0' + zlibStream);
  }
  chunks += chunk("tEXt", QByteArray("Title") + '\0' + "plain");
  const int afterHeader = 8 + 12 + 13;  // the signature, then IHDR's framing and 13 bytes of data
  // Spliced right after IHDR, so every text chunk comes before the picture data.
  return png.left(afterHeader) + chunks + png.mid(afterHeader);
}

TEST(WidgetIconDecoding, TextChunksReachNoDecoderSoTheyAreNeverInflated) {
  qtApplication();
  const auto png = samplePNG();
  const auto bomb = withTextBombs(png, 4);
  // Four rounds give eight compressed chunks, 8 MiB once inflated, from a file under 64 KiB.
  ASSERT_LT(bomb.size(), 64 * 1024) << "the fixture stays small";

  const auto drawn = pngRenderingChunks(bomb);
  ASSERT_TRUE(drawn);
  for (const char* type : {"zTXt", "iTXt", "tEXt"}) EXPECT_FALSE(drawn->contains(type)) << type;
  // The filtered bomb equals the filtered original, so the text chunks were all that was dropped.
  EXPECT_EQ(*drawn, *pngRenderingChunks(png));

  const auto image = decodeIconPNG(bomb);
  ASSERT_TRUE(image);
  // A decoder that inflated the text would hand it on with the picture.
  EXPECT_TRUE(image->textKeys().isEmpty()) << image->textKeys().join(", ").toStdString();
  // Both are converted to one format first, so only the pixels are compared.
  EXPECT_EQ(image->convertToFormat(QImage::Format_ARGB32), decodeIconPNG(png)->convertToFormat(QImage::Format_ARGB32));
}

TEST(WidgetIconDecoding, ABrokenChunkStreamIsRefused) {
  const auto png = samplePNG();
  const int afterHeader = 8 + 12 + 13;
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"no IEND", png.left(png.size() - 12)},
      {"a chunk longer than the bytes", png.left(afterHeader) + chunk("tEXt", "x").left(10)},
      {"a chunk type that is not letters", png.left(afterHeader) + chunk("t3Xt", "x") + png.mid(afterHeader)},
      {"an unknown critical chunk", png.left(afterHeader) + chunk("QUUX", "x") + png.mid(afterHeader)},
  };
  for (const auto& each : cases) {
    // Both stages refuse each case, so decoding never goes past what the chunk filter rejects.
    EXPECT_FALSE(pngRenderingChunks(each.bytes)) << each.what;
    EXPECT_FALSE(decodeIconPNG(each.bytes)) << each.what;
  }
}

TEST(WidgetIconProvider, EveryViewOfOneIconSharesOneDecodeUntilTheIconChanges) {
  qtApplication();
  QByteArray stored = samplePNG();
  int loads = 0;
  WidgetIconProvider provider([&](const std::string& widgetId) -> std::optional<Bytes> {
    ++loads;
    if (widgetId != "w 1") return std::nullopt;
    return Bytes(stored.begin(), stored.end());
  });
  QSize size;
  // "%20" is the encoded space of "w 1"; what follows the slash varies with the icon, as the later
  // "def" shows.
  const QImage first = provider.requestImage("w%201/abc", &size, QSize());
  const QImage second = provider.requestImage("w%201/abc", &size, QSize());
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(size, QSize(32, 32));
  EXPECT_EQ(loads, 2);
  // Two loads prove the bytes are read on each request; the equal cacheKey proves the second
  // reuses the first decode.
  EXPECT_EQ(second.cacheKey(), first.cacheKey()) << "decoded again";

  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(QColor(194, 20, 58));
  // The stored bytes are replaced by an 8 by 8 red PNG before a request with a new suffix.
  stored.clear();
  QBuffer buffer(&stored);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  const QImage changed = provider.requestImage("w%201/def", &size, QSize());
  EXPECT_NE(changed.cacheKey(), first.cacheKey());
  EXPECT_EQ(changed.pixelColor(4, 4), QColor(194, 20, 58));
  // The loader has nothing for "other", so the shared empty picture comes back even with a size
  // asked for.
  EXPECT_EQ(provider.requestImage("other/abc", &size, QSize(48, 48)), WidgetIconProvider::noPicture());
}

TEST(WidgetIconProvider, TheAddressOfAnIconReachesItsWidgetAndChangesWithTheIcon) {
  qtApplication();
  std::string asked;
  WidgetIconProvider provider([&](const std::string& widgetId) -> std::optional<Bytes> {
    asked = widgetId;
    return std::nullopt;
  });
  const QString prefix = QStringLiteral("image://%1/").arg(WidgetIconProvider::providerId);
  // Slash, space, percent, non-ASCII, "?" and "#" would each split or end a URL unless encoded.
  for (const char* id : {"plain", "a/b c%d", "é?#"}) {
    const QString widgetId = QString::fromUtf8(id);
    const QString address = WidgetIconProvider::address(widgetId, "icon");
    ASSERT_TRUE(address.startsWith(prefix)) << address.toStdString();
    QSize size;
    provider.requestImage(address.mid(prefix.size()), &size, QSize());
    EXPECT_EQ(asked, widgetId.toStdString()) << address.toStdString();
  }
  // The second argument changes the address, so a changed icon is asked for anew rather than
  // served from a cache.
  EXPECT_NE(WidgetIconProvider::address("w", "one"), WidgetIconProvider::address("w", "two"));
}

}  // namespace
}  // namespace dovel::test
