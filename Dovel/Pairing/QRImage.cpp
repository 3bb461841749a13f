#include "Dovel/Pairing/QRImage.hpp"

#include <qrencode.h>

#include <memory>

namespace dovel {

namespace {

// The quiet zone readers need around the code, in modules.
constexpr int quietZone = 4;

struct QRcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage makeQRImage(std::string_view bytes, int scale) {
  if (scale < 1) return {};
  // Version 0: the smallest symbol that holds the bytes, encoded as 8-bit data.
  std::unique_ptr<QRcode, QRcodeDeleter> code(QRcode_encodeData(
      static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0, QR_ECLEVEL_L));
  if (!code) return {};

  const int modules = code->width;
  const int side = (modules + 2 * quietZone) * scale;
  QImage image(side, side, QImage::Format_Grayscale8);
  if (image.isNull()) return {};
  image.fill(255);
  for (int row = 0; row < modules; ++row) {
    for (int column = 0; column < modules; ++column) {
      // Bit 0 of each byte tells a dark module; the others are the encoder's bookkeeping.
      if ((code->data[row * modules + column] & 1) == 0) continue;
      const int top = (row + quietZone) * scale;
      const int left = (column + quietZone) * scale;
      for (int y = top; y < top + scale; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = left; x < left + scale; ++x) line[x] = 0;
      }
    }
  }
  return image;
}

}  // namespace dovel
