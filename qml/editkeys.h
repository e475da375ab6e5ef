// EditKeys (QML singleton of Korvel): key sequences of the editors that
// the platform decides.
#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqml.h>

class EditKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The platform's Redo sequences, and Ctrl+Shift+Z when none of them is
    // that sequence, each once (portable texts).
    Q_PROPERTY(QStringList redo READ redo CONSTANT)
    // The platform's Redo sequences, and Ctrl+Y when none of them is that
    // sequence, each once (the cover maker's).
    Q_PROPERTY(QStringList redoWithCtrlY READ redoWithCtrlY CONSTANT)

public:
    explicit EditKeys(QObject* parent = nullptr);

    QStringList redo() const;
    QStringList redoWithCtrlY() const;
};
