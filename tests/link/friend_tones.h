// What the test friends hear: the tones of the voice tests (the game at 440
// Hz, the host's microphone at 1000 Hz, the friends at 600 and 800 Hz) as an
// aiortc friend reports them and as a Chromium friend measures them on its
// sections.
#pragma once

#include "../rtc/peer_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvel::friendtones {

inline std::vector<int> const kTones {440, 600, 800, 1000};

// The tones' amplitudes in an aiortc friend's last report on the section
// (fractions of full scale); empty before the first report.
inline std::map<int, double> aiortcTones(korvel::test::PeerProcess const& p, QString const& mid)
{
    auto const events = p.events();
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        QJsonObject const tones = it->value("tones").toObject();
        if (it->value("t") != "pitch" || it->value("mid") != mid || tones.isEmpty())
            continue;
        std::map<int, double> out;
        for (int hz : kTones)
            out[hz] = tones.value(QString::number(hz)).toDouble();
        return out;
    }
    return {};
}

// The tones' levels in dB on each of a Chromium friend's sections, now.
inline std::map<QString, std::map<int, double>> chromiumTones(korvel::test::PeerProcess& p)
{
    p.send({{"t", "tones"}, {"hz", QJsonArray {440, 600, 800, 1000}}});
    QJsonObject const v = korvel::test::takeLive(p, "tones", 10000).value("v").toObject();
    std::map<QString, std::map<int, double>> out;
    for (QString const& mid : v.keys())
        for (int hz : kTones)
            out[mid][hz] = v.value(mid).toObject().value(QString::number(hz)).toDouble(-200);
    return out;
}

// Each of `present` above `on`, each other tone below `off`.
inline bool holds(std::map<int, double> const& tones, std::set<int> const& present, double on, double off)
{
    if (tones.empty())
        return false;
    for (int hz : kTones) {
        double const v = tones.count(hz) ? tones.at(hz) : (on < 0 ? -200.0 : 0.0);
        if (present.count(hz) ? v < on : v > off)
            return false;
    }
    return true;
}

// A Chromium friend's levels: a tone left out lies 20 dB below the weakest
// one sent, at least (the codec's noise lies about 30 dB below).
inline bool chromiumHolds(std::map<int, double> const& tones, std::set<int> const& present)
{
    double weakest = 0.0;
    for (int hz : present)
        weakest = std::min(weakest, tones.count(hz) ? tones.at(hz) : -200.0);
    return holds(tones, present, -45, weakest - 20);
}

// The last events of a friend, for a failure message.
inline std::string lastEvents(korvel::test::PeerProcess const& p)
{
    std::string out;
    auto const events = p.events();
    for (std::size_t i = events.size() > 6 ? events.size() - 6 : 0; i < events.size(); ++i)
        out += QJsonDocument(events[i]).toJson(QJsonDocument::Compact).toStdString() + "\n";
    return out;
}

inline std::string describe(std::map<int, double> const& tones)
{
    std::string out;
    for (auto const& [hz, v] : tones)
        out += std::to_string(hz) + ": " + std::to_string(v) + "  ";
    return out;
}

} // namespace korvel::friendtones
