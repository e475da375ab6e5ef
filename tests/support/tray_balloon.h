// The tray icon's balloon as the desktop shows it (Qt's own balloon window
// where the tray host has no message service).
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace korvel::test {

// The texts of the balloon (title and message) while one shows.
inline QStringList balloonTexts()
{
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (QByteArray(w->metaObject()->className()) != "QBalloonTip" || !w->isVisible())
            continue;
        for (QLabel* label : w->findChildren<QLabel*>())
            out << label->text();
    }
    return out;
}

} // namespace korvel::test
