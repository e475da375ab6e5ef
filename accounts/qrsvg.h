// A QR code as an SVG picture: the device sign-in's code, the Deck's pairing
// address and the Link's invitation are all drawn this way.
#pragma once

#include <QByteArray>
#include <QString>

namespace korvel::qr {

// The QR code of the text's UTF-8 bytes (error correction medium, the
// library choosing version and mask) as one SVG document without spare
// white space: a view box of N + 4 modules, a white background and one
// black path with a 1 x 1 square "M x,y h1v1h-1z" per dark module, offset by
// 2 for a light border of two modules. Empty when the text is empty or too
// long for any QR code.
QByteArray svg(QString const& text);
// "data:image/svg+xml;base64," followed by the standard Base64 of svg(text);
// empty when that is.
QString svgDataUrl(QString const& text);

} // namespace korvel::qr
