// Files of the covers written under names that are never taken twice.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace coverfiles {

// Reserves the first free name of `nameOf(1)`, `nameOf(2)` … `nameOf(last)`
// in the folder `dir` by creating it empty (so no file is ever written over
// another). Its path; empty when every name is taken (`*full` set) or the
// folder refuses (`*error` gets why).
QString reserveFreshName(QString const& dir, std::function<QString(int)> const& nameOf, int last, bool* full,
                         QString* error);

// Writes `img` as PNG to "<stem>.png" in `dir` (made with its parents when
// missing), or to "<stem>-2.png", "<stem>-3.png" … when the name is taken.
// The written file's path; empty when nothing could be written (a
// half-written file is removed).
QString writeFreshPng(QImage const& img, QString const& dir, QString const& stem);

} // namespace coverfiles
