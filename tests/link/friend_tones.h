// What the test friends hear: the tones of the voice tests (the game at 440
// Hz, the host's microphone at 1000 Hz, the friends at 600 and 800 Hz) as an
// aiortc friend reports them and as a Chromium friend measures them on its
// sections.
#pragma once

#include "voice_test_util.h"
#include "wait.h"

#include "../rtc/peer_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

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

// An aiortc friend's last report on the section holds `present` above 0.02
// of full scale and every other tone below 0.004.
inline bool aiortcHears(korvel::test::PeerProcess const& p, QString const& mid, std::set<int> const& present)
{
    return holds(aiortcTones(p, mid), present, 0.02, 0.004);
}

// A Chromium friend hears `audio` on its "audio" section and `voice` on its
// "voice" section, now; `last` keeps what it measured.
inline bool chromiumHears(korvel::test::PeerProcess& p, std::set<int> const& audio, std::set<int> const& voice,
                          std::map<QString, std::map<int, double>>* last)
{
    *last = chromiumTones(p);
    return chromiumHolds((*last)["audio"], audio) && chromiumHolds((*last)["voice"], voice);
}

// The last events of a friend, for a failure message.
inline std::string lastEvents(korvel::test::PeerProcess const& p);
inline std::string describe(std::map<int, double> const& tones);

// Waits until the Chromium friend `b` hears the game alone on "audio" and
// `bVoice` on "voice", then until the aiortc friend `a` does with `aVoice`
// (30 s each).
inline void expectHeard(korvel::test::PeerProcess& a, std::set<int> const& aVoice, korvel::test::PeerProcess& b,
                        std::set<int> const& bVoice)
{
    std::map<QString, std::map<int, double>> last;
    EXPECT_TRUE(korvel::test::waitFor([&] { return chromiumHears(b, {440}, bVoice, &last); }, 30000))
        << "B audio " << describe(last["audio"]) << "\nB voice " << describe(last["voice"]);
    EXPECT_TRUE(korvel::test::waitFor(
        [&] { return aiortcHears(a, "audio", {440}) && aiortcHears(a, "voice", aVoice); }, 30000))
        << "A audio " << describe(aiortcTones(a, "audio")) << "\nA voice " << describe(aiortcTones(a, "voice"))
        << "\n" << lastEvents(a) << a.errors();
}

// The level of each tone in mono sound at 48 kHz: the strongest within 1 %
// (at least 5 Hz) of it in 1 Hz steps, since the voice store plays a friend
// 0.5 % fast while it catches up on its playout buffer.
inline std::map<int, double> tonesNear(std::vector<float> const& sound)
{
    std::map<int, double> out;
    for (int hz : kTones) {
        int const spread = std::max(5, hz / 100);
        double best = 0.0;
        for (int f = hz - spread; f <= hz + spread; ++f)
            best = std::max(best, korvel::voicetest::toneLevel(sound, f));
        out[hz] = best;
    }
    return out;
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
