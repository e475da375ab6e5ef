// Pictures written into the covers folder under names that are never taken
// twice.
#pragma once

#include <QImage>
#include <QString>

namespace coverfiles {

// Writes `img` as PNG to "<stem>.png" in `dir` (made with its parents when
// missing), or to "<stem>-2.png", "<stem>-3.png" … when the name is taken:
// each name is reserved before it is written, so no file is ever
// overwritten. The written file's path; empty when nothing could be written
// (a half-written file is removed).
QString writeFreshPng(QImage const& img, QString const& dir, QString const& stem);

} // namespace coverfiles
