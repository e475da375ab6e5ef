// Program icons for the user interface: the image provider "appicon" and the
// small PNGs sent to the phone.
//
// Keys are a kind, a "/" and an argument: "path/<percent-encoded program
// path>", "pid/<process id>" or "exe/<executable file name>". Icons are cached
// for the whole run by the program's path (lower-cased).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class AppIconProvider : public QQuickImageProvider {
public:
    AppIconProvider();

    // The program's icon; a null image when the key resolves to no program
    // or the program has no icon. Safe from any thread: on Windows the shell
    // is asked on the calling thread; elsewhere the desktop entries and icon
    // theme files are read (no GUI object is used).
    static QImage load(QString const& key);

    // PNG bytes of the icon at the largest of 64, 48 and 32 pixels that fits
    // in maxBytes; empty when none fits or there is no icon.
    static QByteArray deckPng(QImage const& image, int maxBytes, int* outWidth = nullptr);

    QImage requestImage(QString const& id, QSize* size, QSize const& requestedSize) override;

    // The program path a key names, empty when none (exposed for tests).
    static QString resolvePath(QString const& key);
    // How many icons were fetched from the system so far (for tests).
    static int fetchCount();
};
