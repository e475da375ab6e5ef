// A stand-in for the desktop's file manager on the session bus: the object
// of the service "org.freedesktop.FileManager1", keeping what it was asked
// to show. Register it under "/org/freedesktop/FileManager1" with its slots
// exported, then claim the service name.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace korvel::test {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;
public slots:
    void ShowItems(QStringList const& uris, QString const& startupId)
    {
        shown << uris;
        startupIds << startupId;
    }
};

} // namespace korvel::test
