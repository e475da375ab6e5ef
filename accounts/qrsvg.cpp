#include "accounts/qrsvg.h"

#include <qrcodegen.hpp>

#include <stdexcept>

namespace korvel::qr {

QByteArray svg(QString const& text)
{
    if (text.isEmpty())
        return {};
    QByteArray const utf8 = text.toUtf8();
    try {
        qrcodegen::QrCode const code = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        int const n = code.getSize();
        QByteArray path;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                if (code.getModule(x, y))
                    path += 'M' + QByteArray::number(x + 2) + ',' + QByteArray::number(y + 2) + "h1v1h-1z";
            }
        }
        QByteArray const side = QByteArray::number(n + 4);
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + ' ' + side
            + "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path d=\"" + path
            + "\" fill=\"#000\"/></svg>";
    } catch (std::length_error const&) {
        return {};
    }
}

QString svgDataUrl(QString const& text)
{
    QByteArray const document = svg(text);
    if (document.isEmpty())
        return {};
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(document.toBase64());
}

} // namespace korvel::qr
