// The cover renderer: a cover document (a map of the background's and the
// layers' keys) drawn as the 1280x720 video cover, times a scale. The same
// drawing serves the live preview and the saved JPEG, so what the user sees
// is what is uploaded. Callable from any thread.
#pragma once

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QVariantList>
#include <QVariantMap>

namespace clipcover {

// The cover at `scale` (0.05 .. 2): max(16, 1280·scale) x max(9, 720·scale),
// opaque. Never fails: missing files and bad values draw their defaults.
QImage render(QVariantMap const& doc, double scale);

// One box per entry of `layers`, in order: {i, x, y, w, h}, fractions of
// 1280 and 720, at scale 1, unrotated; all zero for an unknown type.
QVariantList layout(QVariantMap const& doc);

// Writes the cover at scale 1 as a JPEG of at most 2,093,056 bytes (the
// best quality of 92, 84 … 52 that fits; 52 when none does), atomically.
// Empty on success, else the error text; an earlier file stays on failure.
QString save(QVariantMap const& doc, QString const& path);

// Registers the four cover fonts of the program's resources, once at start.
void loadFonts();

} // namespace clipcover

// The image provider "cover": "image://cover/" + the document as compact
// JSON in base64url (anything from a "?" on is ignored), drawn on the cover
// renders' own threads at the requested height, at most 720. Text drawn
// after the application object is gone is fatal, and a provider can outlive
// its engine while the engine's image reader still holds a request of it:
// so the program ends the renders itself before the application object goes
// (`finishRenders`), and a provider going does the same.
class CoverImageProvider : public QQuickAsyncImageProvider {
public:
    ~CoverImageProvider() override;
    QQuickImageResponse* requestImageResponse(QString const& id, QSize const& requestedSize) override;

    // Drops the renders not begun and waits for those under way, of every
    // provider.
    static void finishRenders();
};
