// The program search path (PATH) set for a test's length and put back when
// it ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace korvel::test {

class SearchPath {
public:
    explicit SearchPath(QString const& path) : old_(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~SearchPath() { qputenv("PATH", old_); }
    SearchPath(SearchPath const&) = delete;
    SearchPath& operator=(SearchPath const&) = delete;

private:
    QByteArray old_;
};

} // namespace korvel::test
