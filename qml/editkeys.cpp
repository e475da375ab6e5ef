#include "editkeys.h"

#include <QKeySequence>

EditKeys::EditKeys(QObject* parent) : QObject(parent) {}

namespace {

// The platform's Redo sequences and `extra` when it is none of them, each
// once, as portable texts.
QStringList redoWith(QKeySequence const& extra)
{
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

} // namespace

QStringList EditKeys::redo() const { return redoWith(QKeySequence(QStringLiteral("Ctrl+Shift+Z"))); }

QStringList EditKeys::redoWithCtrlY() const { return redoWith(QKeySequence(QStringLiteral("Ctrl+Y"))); }
