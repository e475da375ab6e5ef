// What the Deck's command bridge and state document need of the friends
// Link, its keyboard-and-mouse mapper and its virtual pad. The controller
// holds one while the Link exists; without one the Deck answers as for a
// missing Link.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class DeckLinkSide {
public:
    virtual ~DeckLinkSide() = default;

    // The Link.
    virtual bool available() const = 0; // the Link has a host key
    virtual bool active() const = 0;
    virtual QString state() const = 0;
    virtual int friendCount() const = 0;
    virtual QList<QVariant> friends() const = 0; // maps with "peer", "name", …
    virtual QString controllerPeer() const = 0;
    virtual bool viewRequest() const = 0;
    virtual QMap<QString, QVariant> net() const = 0;
    virtual QString mode() const = 0;
    virtual QString inviteUrl() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void setMode(QString const& mode) = 0;
    virtual void giveController(QString const& peer) = 0;
    virtual void takeController() = 0;
    virtual void kick(QString const& peer) = 0;
    virtual void setMicMuted(QString const& peer, bool on) = 0;
    virtual void setStarred(QString const& peer, bool on) = 0;
    virtual void answerViewRequest(bool allow) = 0;
    virtual void resetInvite() = 0;

    // The keyboard-and-mouse mapper; the getters and setters below are only
    // called while hasMapper() is true.
    virtual bool hasMapper() const = 0;
    virtual bool keepGameInFront() const = 0;
    virtual bool clipMouse() const = 0;
    virtual double mouseScale() const = 0;
    virtual void setKeepGameInFront(bool on) = 0;
    virtual void setClipMouse(bool on) = 0;
    virtual void setMouseScale(double scale) = 0;

    // The virtual pad: whether it exists, this PC can have one, and its
    // driver is there.
    virtual bool hasPad() const = 0;
    virtual bool padSupported() const = 0;
    virtual bool padAvailable() const = 0;
};
