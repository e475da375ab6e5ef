// A setting kept in a member and in the program's settings file.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

namespace korvel {

// Sets `field` to `value` and writes it under `key`, when it differs;
// returns whether it did.
template <class T>
bool storeChanged(T& field, T const& value, QString const& key)
{
    if (field == value)
        return false;
    field = value;
    QSettings().setValue(key, QVariant::fromValue(value));
    return true;
}

} // namespace korvel
