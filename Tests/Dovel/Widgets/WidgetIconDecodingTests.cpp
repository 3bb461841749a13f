// Widgets' PNG icons come from outside: only small, real PNGs decode.
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "Dovel/Widgets/WidgetIconDecoding.hpp"
#include "support/Dovel/PopulatedHub.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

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
      EXPECT_FALSE(image->isNull()) << each.what;
    }
  }
}

TEST(WidgetIconDecoding, AHeaderClaimingAHugePictureIsRefusedBeforeDecoding) {
  auto png = samplePNG();
  // IHDR's width and height follow the signature and the chunk's length and type.
  const char huge[] = {0x00, 0x01, 0x00, 0x00};  // 65,536
  png.replace(16, 4, huge, 4);
  png.replace(20, 4, huge, 4);
  EXPECT_FALSE(decodeIconPNG(png));
}

}  // namespace
}  // namespace dovel::test
