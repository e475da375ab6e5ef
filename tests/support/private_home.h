// A home folder of the test program's own, removed when it goes: HOME is
// set to it, and the settings (XDG_CONFIG_HOME) and the data
// (XDG_DATA_HOME) are kept inside it. Made at the start of main, before the
// application object.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace korvel::test {

class PrivateHome {
public:
    PrivateHome()
    {
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toUtf8());
    }
    PrivateHome(PrivateHome const&) = delete;
    PrivateHome& operator=(PrivateHome const&) = delete;

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

} // namespace korvel::test
