// The one test seam of DeckFirewall: the result of a rule adding that no
// process can give here (a declined elevation prompt), and the guard the
// worker threads hold.
#pragma once

#include "deck/deckfirewall.h"

class DeckFirewallInspector {
public:
    explicit DeckFirewallInspector(DeckFirewall& firewall) : m_firewall(firewall) {}

    void finishAllow(int code) { m_firewall.finishAllow(code); }
    bool checking() const { return m_firewall.m_checking; }
    std::weak_ptr<DeckFirewall::Guard> guard() const { return m_firewall.m_guard; }

private:
    DeckFirewall& m_firewall;
};
