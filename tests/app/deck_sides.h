// Test doubles of the Link and of Go Live as the Deck sees them: plain
// fields a test sets, and a log of every call the Deck makes.
#pragma once

#include "app/deckbridge.h"
#include "deck/decklinkside.h"
#include "deck/deckliveside.h"

#include <QStringList>

struct FakeDeckLink : DeckLinkSide {
    bool isAvailable = true;
    bool isActive = false;
    QString stateText = QStringLiteral("off");
    int friendTotal = 0;
    QList<QVariant> friendMaps;
    QString controller;
    bool viewRequested = false;
    QMap<QString, QVariant> netMap;
    QString modeText = QStringLiteral("direct");
    QString invite;
    bool mapper = true;
    bool front = false;
    bool clip = false;
    double scale = 1.0;
    bool pad = false;
    bool padIsSupported = false;
    bool padIsAvailable = false;
    QStringList calls;

    bool available() const override { return isAvailable; }
    bool active() const override { return isActive; }
    QString state() const override { return stateText; }
    int friendCount() const override { return friendTotal; }
    QList<QVariant> friends() const override { return friendMaps; }
    QString controllerPeer() const override { return controller; }
    bool viewRequest() const override { return viewRequested; }
    QMap<QString, QVariant> net() const override { return netMap; }
    QString mode() const override { return modeText; }
    QString inviteUrl() const override { return invite; }
    void start() override { calls << QStringLiteral("start"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void setMode(QString const& m) override { calls << QStringLiteral("mode ") + m; }
    void giveController(QString const& peer) override { calls << QStringLiteral("give ") + peer; }
    void takeController() override { calls << QStringLiteral("take"); }
    void kick(QString const& peer) override { calls << QStringLiteral("kick ") + peer; }
    void setMicMuted(QString const& peer, bool on) override
    {
        calls << QStringLiteral("mute %1 %2").arg(peer).arg(on);
    }
    void setStarred(QString const& peer, bool on) override { calls << QStringLiteral("star %1 %2").arg(peer).arg(on); }
    void answerViewRequest(bool allow) override { calls << QStringLiteral("answer %1").arg(allow); }
    void resetInvite() override { calls << QStringLiteral("reset_invite"); }
    bool hasMapper() const override { return mapper; }
    bool keepGameInFront() const override { return front; }
    bool clipMouse() const override { return clip; }
    double mouseScale() const override { return scale; }
    void setKeepGameInFront(bool on) override { calls << QStringLiteral("front %1").arg(on); }
    void setClipMouse(bool on) override { calls << QStringLiteral("clip %1").arg(on); }
    void setMouseScale(double s) override { calls << QStringLiteral("scale %1").arg(s); }
    bool hasPad() const override { return pad; }
    bool padSupported() const override { return padIsSupported; }
    bool padAvailable() const override { return padIsAvailable; }
};

struct FakeDeckLive : DeckLiveSide {
    bool isLive = false;
    QString stateText = QStringLiteral("idle");
    int secondsLive = 0;
    QString summaryText;
    int enabled = 0;
    int viewerCount = -1;
    std::vector<deck::DestInfo> dests;
    bool startResult = true;
    QStringList calls;

    bool live() const override { return isLive; }
    QString state() const override { return stateText; }
    int seconds() const override { return secondsLive; }
    QString summary() const override { return summaryText; }
    int enabledCount() const override { return enabled; }
    int viewers() const override { return viewerCount; }
    std::vector<deck::DestInfo> destinations() const override { return dests; }
    bool hasDestination(QString const& id) const override
    {
        for (deck::DestInfo const& d : dests) {
            if (d.id == id)
                return true;
        }
        return false;
    }
    bool start() override
    {
        calls << QStringLiteral("start");
        return startResult;
    }
    void stop() override { calls << QStringLiteral("stop"); }
    void setDestinationEnabled(QString const& id, bool on) override
    {
        calls << QStringLiteral("dest %1 %2").arg(id).arg(on);
    }
};
