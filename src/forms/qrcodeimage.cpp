/*
 * Encodes bytes with libqrencode and paints the symbol module by module into an RGB image.
 */
#include "forms/qrcodeimage.h"

#include <qrencode.h>

#include <memory>

namespace corvane {

QImage DrawQRCode(const std::string& text, int moduleWidth, int quietModules) {
  if (text.empty() || moduleWidth < 1 || quietModules < 0)
    return {};
  // The data-only encoder: the text-mode encoder would stop at a NUL and re-case letters.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0)
    return {};
  const int modules = code->width;
  // The quiet zone counts on both sides: 21 modules of 5 pixels with 4 quiet modules give (21 + 8)
  // * 5 = 145 pixels, and the symbol starts at pixel 20.
  const int side = (modules + 2 * quietModules) * moduleWidth;
  const int origin = quietModules * moduleWidth;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QRgb black = qRgb(0, 0, 0);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // libqrencode gives one byte per module, row by row; the lowest bit is the colour, 1 for
      // black, and the others are ignored here.
      if ((code->data[y * modules + x] & 1) == 0)
        continue;
      for (int dy = 0; dy < moduleWidth; ++dy) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(origin + y * moduleWidth + dy));
        for (int dx = 0; dx < moduleWidth; ++dx)
          line[origin + x * moduleWidth + dx] = black;
      }
    }
  }
  return image;
}

} // namespace corvane
