// What the Discord presence shows: the activity built from the controller's
// facts. Pure; the controller gathers the facts and keeps the start time.
#pragma once

#include <QJsonObject>
#include <QString>

struct DiscordFacts {
    bool attached = false;
    QString title;       // the attached window's title
    bool showGame = true; // discord/show_game
    bool live = false;   // Go Live is live
    bool recording = false;
    bool linkActive = false;
    int friendCount = 0;
    qint64 startSeconds = 0; // the presence start, seconds since the epoch
};

// The empty object when nothing is attached (it clears the presence); else
// "details" (the title, or "Playing on PC"), "state" (the facts joined by
// " · "), "timestamps", "assets" and one button to the product's site. The
// two texts are cut to 120 UTF-16 units, never inside a surrogate pair.
QJsonObject discordActivity(DiscordFacts const& facts);
