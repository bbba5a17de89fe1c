#pragma once
// QR codes drawn with libqrencode.

#include <QImage>

#include <string>

namespace corvane {

// The QR code of `text` (8-bit mode, UTF-8 bytes, error correction level M, the smallest version
// that holds it) as a black-on-white image of `moduleWidth` pixels per module, surrounded by a
// white quiet zone `quietModules` modules wide (4 is the standard's minimum; readers need it). A
// null image when the text is empty, too long for a QR code, moduleWidth < 1 or quietModules < 0.
QImage DrawQRCode(const std::string& text, int moduleWidth, int quietModules = 4);

} // namespace corvane
