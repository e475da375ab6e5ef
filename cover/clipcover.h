// The cover renderer: a cover document (a map of the background's and the
// layers' keys) drawn as the 1280x720 video cover, times a scale. The same
// drawing serves the live preview and the saved JPEG, so what the user sees
// is what is uploaded. Callable from any thread.
#pragma once

#include <QImage>
#include <QVariantMap>

namespace clipcover {

// The cover at `scale` (0.05 .. 2): max(16, 1280·scale) x max(9, 720·scale),
// opaque. Never fails: missing files and bad values draw their defaults.
QImage render(QVariantMap const& doc, double scale);

} // namespace clipcover
