#include "deck/deckrtc.h"

#include <vector>

namespace deck {

namespace {

bool holdsLineBreak(QString const& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

bool rtcQuality(QJsonValue const& q, RtcQuality* out)
{
    if (q.isUndefined() || q.isNull() || q == QJsonValue(QStringLiteral("720p30"))) {
        *out = {QStringLiteral("720p30"), 720, 30, 3000};
        return true;
    }
    if (q == QJsonValue(QStringLiteral("1080p60"))) {
        *out = {QStringLiteral("1080p60"), 1080, 60, 8000};
        return true;
    }
    return false;
}

bool camQuality(QJsonValue const& q, CamQuality* out)
{
    struct Preset {
        char const* name;
        qint32 height, fps, kbps;
    };
    static Preset const presets[] = {
        {"720p30", 720, 30, 2500},
        {"1080p30", 1080, 30, 5000},
        {"720p60", 720, 60, 6000},
        {"1080p60", 1080, 60, 12000},
    };
    QString name;
    if (q.isUndefined() || q.isNull())
        name = QStringLiteral("720p30");
    else if (q.isString())
        name = q.toString();
    else
        return false;
    for (Preset const& p : presets) {
        if (name == QLatin1String(p.name)) {
            *out = {name, p.height, p.fps, p.kbps};
            return true;
        }
    }
    return false;
}

CamQuality voiceQuality() { return {QStringLiteral("voice"), 0, 0, 64}; }

QJsonArray iceServers(QJsonObject const& turn)
{
    if (turn.isEmpty())
        return {};
    // A key the record lacks is sent as null (inserting an undefined value
    // would leave the key out).
    QJsonObject server;
    for (char const* key : {"urls", "username", "credential"}) {
        QString const name = QString::fromLatin1(key);
        server.insert(name, turn.contains(name) ? turn.value(name) : QJsonValue(QJsonValue::Null));
    }
    return QJsonArray{server};
}

bool validSdp(QJsonValue const& sdp)
{
    if (!sdp.isString())
        return false;
    QString const text = sdp.toString();
    return !text.isEmpty() && text.size() <= 12288 && text.startsWith(QLatin1String("v=0"));
}

bool validCandidate(QJsonValue const& c, QJsonValue const& mid)
{
    if (!c.isString())
        return false;
    if (!(mid.isString() || mid.isUndefined() || mid.isNull()))
        return false;
    QString const cand = c.toString();
    QString const m = mid.toString();
    if (cand.size() > 512 || m.size() > 32 || holdsLineBreak(cand) || holdsLineBreak(m))
        return false;
    return cand.isEmpty() || cand.startsWith(QLatin1String("candidate:"))
           || cand.startsWith(QLatin1String("a=candidate:"));
}

bool sendableCandidate(std::string const& line)
{
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        std::size_t const space = line.find(' ', begin);
        fields.push_back(line.substr(begin, space == std::string::npos ? std::string::npos : space - begin));
        if (space == std::string::npos)
            break;
        begin = space + 1;
    }
    if (fields.size() < 5)
        return false;
    QString const address = QString::fromStdString(fields[4]).toLower();
    return !address.startsWith(QLatin1String("169.254.")) && !address.startsWith(QLatin1String("fe80"));
}

bool parseCamState(QJsonObject const& msg, CamState* out)
{
    QJsonValue const facing = msg.value(QStringLiteral("facing"));
    QJsonValue const mic = msg.value(QStringLiteral("mic"));
    QJsonValue const torch = msg.value(QStringLiteral("torch"));
    if (facing != QJsonValue(QStringLiteral("back")) && facing != QJsonValue(QStringLiteral("front")))
        return false;
    if (!mic.isBool() || !(torch.isBool() || torch.isUndefined()))
        return false;
    *out = {facing.toString(), mic.toBool(), torch.toBool()};
    return true;
}

} // namespace deck
