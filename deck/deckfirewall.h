// DeckFirewall: whether the Windows Firewall lets phones at home reach the
// Deck port and the gallery's file server on the port after it, and, on the
// user's request, one elevated netsh run that adds the allow rule "KORVEL
// Deck". netsh runs on short-lived detached threads; their results come back
// by a queued call posted under a guard shared with the object, so a thread
// that outlives the object drops its result.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

namespace fw {

// One rule of netsh's verbose listing; a field the listing does not give
// stays empty.
struct Rule {
    QString name;
    QString enabled;
    QString direction;
    QString profiles;
    QString protocol;
    QString localport;
    QString program;
    QString action;
};

// The outcome of a check: status 0 allowed, 1 blocked, 2 unknown, and why
// ("allow_rule", "firewall_off", "block_rule", "no_rule", "unreadable").
struct Result {
    int status = 2;
    QString reason;
};

// Whether inbound TCP on `port` and `port` + 1 is allowed for the program at
// `exePath` on private networks, from netsh's rule listing and its private
// profile report.
Result evaluate(QString const& rulesText, QString const& profileText, QString const& exePath, int port);
// The platform's parsers (platform/firewall_listing.h) on Qt texts.
QList<Rule> parseNetshRules(QString const& text);
bool portCovered(QString const& localPorts, int port);
bool parseProfileState(QString const& text, bool* on);
// netsh's arguments that add the allow rule for `exePath` (native form).
QString allowRuleArguments(QString const& exePath, int port);

} // namespace fw

class DeckFirewall : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    // Shared with every worker thread; `owner` is null once the object's
    // destructor has begun.
    struct Guard {
        std::mutex mutex;
        DeckFirewall* owner = nullptr;
    };

    explicit DeckFirewall(QObject* parent = nullptr);
    ~DeckFirewall() override;

    // The Deck port; the check and the rule cover it and the port after it.
    void setPort(int port);
    // Checks the firewall on a worker thread; calls during a check fold
    // into one more check after it.
    Q_INVOKABLE void refresh();
    // Asks Windows, with its elevation prompt, to add the allow rule.
    Q_INVOKABLE void allow();

    // "checking", then "allowed", "blocked" or "unknown".
    QString status() const { return m_status; }
    QString reason() const { return m_reason; }
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }

signals:
    void changed();

private:
    friend class DeckFirewallInspector;

    void finishCheck(QString const& status, QString const& reason, int ms);
    void finishAllow(int code);

    std::shared_ptr<Guard> m_guard;
    int m_port = 0;
    bool m_checking = false;
    bool m_checkedOnce = false;
    bool m_recheck = false;
    bool m_busy = false;
    QString m_status;
    QString m_reason;
    QString m_message;
};
