#include "editkeys.h"

#include <QKeySequence>

EditKeys::EditKeys(QObject* parent) : QObject(parent) {}

QStringList EditKeys::redo() const
{
    QKeySequence const extra(QStringLiteral("Ctrl+Shift+Z"));
    QStringList keys;
    bool listed = false;
    for (QKeySequence const& key : QKeySequence::keyBindings(QKeySequence::Redo)) {
        QString const text = key.toString(QKeySequence::PortableText);
        if (keys.contains(text))
            continue;
        keys << text;
        listed = listed || key == extra;
    }
    if (!listed)
        keys << extra.toString(QKeySequence::PortableText);
    return keys;
}
