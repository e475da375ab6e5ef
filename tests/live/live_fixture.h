// What the Go Live tests share: a settings object for the provider, the
// stored destination list, and a Go Live made on them.
#pragma once

#include "live/dasminlive.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace korvel::test {

inline Settings* liveSettings()
{
    static Settings settings;
    return &settings;
}

inline void setStoredDestinations(const QString& text)
{
    QSettings s;
    s.setValue(QStringLiteral("live/destinations"), text);
    s.sync();
}

inline void clearStoredDestinations()
{
    QSettings s;
    s.remove(QStringLiteral("live/destinations"));
    s.sync();
}

inline QVariant storedDestinations() { return QSettings().value(QStringLiteral("live/destinations")); }

inline std::unique_ptr<DasminGoLive> makeGoLive()
{
    return std::make_unique<DasminGoLive>(nullptr, nullptr, [] { return liveSettings(); }, nullptr);
}

} // namespace korvel::test
