// Readable GoogleTest output for Qt texts (and lists of them).
#pragma once

#include <QString>

#include <ostream>

inline void PrintTo(QString const& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
