// Sealed frames: once a phone has paired or signed in, every frame between
// it and the PC travels inside {"t":"s","q":seq,"p":inner,"m":mac}, where
// "m" is the HMAC-SHA256 under the connection's session key of the direction
// mark, the sequence number in decimal and the inner text. Sealing proves
// who sent a frame, that it is unchanged and that it comes in order and only
// once; it does not hide the inner text. Also the Deck's base64url codec and
// the input builder of the pairing MACs.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace deck {

// HMAC-SHA256 under `key` of the mark, `seq` in ASCII decimal and `payload`.
QByteArray frameMac(QByteArray const& key, char mark, qint64 seq, QByteArray const& payload);
// The ASCII bytes of `label`, then `a`, then `b`.
QByteArray labelled(char const* label, QByteArray const& a, QByteArray const& b);
// Base64 with the URL-safe alphabet, without trailing '='.
QString b64url(QByteArray const& bytes);
// Strict base64url decoding: any character outside the URL-safe alphabet, or
// an '=' that is not correct final padding, fails and leaves `*out` alone.
// Trailing padding may be left out.
bool b64urlDecode(QString const& text, QByteArray* out);
// Compares two byte strings in a time that does not depend on where they
// differ (only on their length).
bool sameBytes(QByteArray const& a, QByteArray const& b);

struct SealedSession {
    char sendMark = 0; // mixed into the MAC of every frame the PC sends
    char recvMark = 0; // mixed into the MAC of every frame the phone sends
    QByteArray key;    // empty until the phone is authenticated, then 32 bytes
    quint64 sendSeq = 0;
    qint64 recvSeq = 0;

    // The sealed frame of `inner` with the next send number.
    QString seal(QString const& inner);
    // True, with the inner text, when `frame` is the phone's next frame and
    // its MAC is right; false (nothing changed) otherwise.
    bool open(QJsonObject const& frame, QString* inner);
};

} // namespace deck
