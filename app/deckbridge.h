// The pure parts of the Deck's command bridge and state document: the card
// list known to phones, the game-size presets, the Link settings a phone may
// change, and the projections of the game list, the Link's friends and net
// figures and Go Live's destinations. Texts are clipped by deck::cutUnits.
#pragma once

#include "deck/deckchat.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <vector>

namespace deck {

struct CardEntry {
    char const* id;
    bool defaultOn;
    double defaultX;
    double defaultY;
};

// The overlay cards a phone can show, hide and place, in a fixed order.
std::vector<CardEntry> const& cards();

// `value` rounded half away from zero to `decimals` decimals.
double roundTo(double value, int decimals);

// True, with the size, for "hd", "fhd", "qhd", "4k" and "original" (0 x 0).
bool gameSizePreset(QString const& name, int* width, int* height);

// The validated value of a "link.config" command; invalid when the key is
// unknown or the value refused.
QVariant linkConfigValue(QString const& key, QJsonValue const& value);

struct GameWindow {
    QString target;
    QString title;
    QString exe;
    bool game = false;
};

// The "game.list" reply: games first, at most 30 items, texts clipped, cut
// until its compact JSON fits 12240 bytes.
QJsonObject gameListAck(std::vector<GameWindow> windows, QString const& attachedId);

// The Link's friends as phones see them (staff left out, at most 8).
QJsonArray friendList(QList<QVariant> const& friends);

// The Link's net figures; empty for an empty map.
QJsonObject linkNet(QMap<QString, QVariant> const& net);

struct DestInfo {
    QString id;
    QString platform;
    bool enabled = false;
    bool vertical = false;
    QString status;
    QString statusText;
    int maxHeight = 0;
    int maxFps = 0;
    int videoKbps = 0;
    bool account = false;
    QString channel;
    QString privacy;
};

// Go Live's destinations as phones see them (at most 16).
QJsonArray destList(std::vector<DestInfo> const& dests);

// `text` with every address (a scheme, "://" and what follows up to white
// space) replaced by the word "server".
QString scrubUrls(QString text);

} // namespace deck
