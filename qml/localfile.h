// LocalFile (QML singleton of Korvel): the local path of a file address a
// file dialog gives ("file:///home/u/a%20b.png" is "/home/u/a b.png");
// any other text is taken as a path already.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class LocalFile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LocalFile(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString localPath(QString const& url) const;
};
