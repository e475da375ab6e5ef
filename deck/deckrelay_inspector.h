// The one test seam of DeckRelay: its tests shorten every interval of the
// relay by a factor (the back-off, the watchdogs, the TURN check) instead
// of waiting on the clock, and look at the timers and the credential.
#pragma once

#include "deck/deckrelay.h"

#include <QDateTime>

class DeckRelayInspector {
public:
    explicit DeckRelayInspector(DeckRelay& relay) : m_relay(relay) {}

    // Every interval multiplied by `scale` from the next start of a timer.
    void setTimeScale(double scale) { m_relay.m_timeScale = scale; }
    bool retryPending() const { return m_relay.m_retryTimer.isActive(); }
    bool turnTimerActive() const { return m_relay.m_turnTimer.isActive(); }
    bool readyTimerActive() const { return m_relay.m_readyTimer.isActive(); }
    int attempt() const { return m_relay.m_attempt; }
    bool hasSocket() const { return m_relay.m_socket != nullptr; }
    // The credential runs out `ms` from now (negative: it has run out).
    void setTurnExpiresIn(qint64 ms) { m_relay.m_turnExpiry = QDateTime::currentMSecsSinceEpoch() + ms; }
    // The 60 s check, now.
    void checkTurnExpiry() { m_relay.checkTurnExpiry(); }
    // A service message as if it had arrived on the socket.
    void receive(QString const& text) { m_relay.onText(text); }

private:
    DeckRelay& m_relay;
};
