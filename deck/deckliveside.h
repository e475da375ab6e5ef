// What the Deck's command bridge and state document need of Go Live, its
// destinations and the connected accounts' live members. The controller
// holds one while Go Live exists.
#pragma once

#include <QString>

#include <vector>

namespace deck {
struct DestInfo;
}

class DeckLiveSide {
public:
    virtual ~DeckLiveSide() = default;

    virtual bool live() const = 0;
    virtual QString state() const = 0;
    virtual int seconds() const = 0;
    virtual QString summary() const = 0;
    virtual int enabledCount() const = 0;
    // Concurrent viewers; -1 when there is no accounts component.
    virtual int viewers() const = 0;
    // One entry per destination row, in row order, with the account's
    // channel and privacy filled in when the destination uses an account.
    virtual std::vector<deck::DestInfo> destinations() const = 0;
    virtual bool hasDestination(QString const& id) const = 0;

    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void setDestinationEnabled(QString const& id, bool on) = 0;
};
