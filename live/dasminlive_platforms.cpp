// The streaming platforms Go Live knows: their limits, the defaults of a new
// destination, their published ingest servers and a help line each. The
// table is compiled in and never read from a file or the network.
#include "live/dasminlive.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

std::vector<PlatformDef> buildTable()
{
    std::vector<PlatformDef> t;
    t.push_back({"youtube", QT_TRANSLATE_NOOP("DasminGoLive", "YouTube"), 51000, 6000, false, false,
                 {{QT_TRANSLATE_NOOP("DasminGoLive", "Primary (RTMPS)"), "rtmps://a.rtmps.youtube.com:443/live2"},
                  {QT_TRANSLATE_NOOP("DasminGoLive", "Primary (RTMP)"), "rtmp://a.rtmp.youtube.com/live2"}},
                 QT_TRANSLATE_NOOP("DasminGoLive",
                                   "Stream key: YouTube Studio › Create › Go live › Stream. A new channel must verify "
                                   "its phone number and wait 24 hours before the first live stream. 4K: set "
                                   "Settings › Share & record › Video quality to 4K 2160p and use 35–45 Mbps."),
                 2160});
    t.push_back({"twitch", QT_TRANSLATE_NOOP("DasminGoLive", "Twitch"), 6000, 6000, false, false,
                 {{QT_TRANSLATE_NOOP("DasminGoLive", "Automatic (RTMPS)"), "rtmps://live.twitch.tv:443/app"}},
                 QT_TRANSLATE_NOOP("DasminGoLive",
                                   "Stream key: Twitch Creator Dashboard › Settings › Stream. When simulcasting, "
                                   "Twitch must get the same quality as your other destinations."),
                 1080});
    t.push_back({"facebook", QT_TRANSLATE_NOOP("DasminGoLive", "Facebook"), 9000, 6000, false, false,
                 {{QT_TRANSLATE_NOOP("DasminGoLive", "Facebook Live (RTMPS)"),
                   "rtmps://live-api-s.facebook.com:443/rtmp/"}},
                 QT_TRANSLATE_NOOP("DasminGoLive",
                                   "Facebook gives a new key for each broadcast unless you turn on \"Use a persistent "
                                   "stream key\" in Live Producer."),
                 1080});
    t.push_back({"kick", QT_TRANSLATE_NOOP("DasminGoLive", "Kick"), 8000, 6000, false, false, {},
                 QT_TRANSLATE_NOOP("DasminGoLive", "Copy the Stream URL and Stream Key from Kick › Settings › Stream."),
                 1080});
    t.push_back({"tiktok", QT_TRANSLATE_NOOP("DasminGoLive", "TikTok LIVE"), 6000, 6000, true, true, {},
                 QT_TRANSLATE_NOOP("DasminGoLive",
                                   "TikTok gives a new server URL and key for every LIVE — paste both before going "
                                   "live. Sent as vertical 9:16 using the layout from the 9:16 window."),
                 1080});
    t.push_back({"instagram", QT_TRANSLATE_NOOP("DasminGoLive", "Instagram Live"), 6000, 4500, true, true, {},
                 QT_TRANSLATE_NOOP("DasminGoLive",
                                   "Create the live video in Instagram's Live Producer first, then paste its server "
                                   "URL and key. Sent as vertical 9:16."),
                 1080});
    t.push_back({"x", QT_TRANSLATE_NOOP("DasminGoLive", "X"), 9000, 6000, false, false, {},
                 QT_TRANSLATE_NOOP("DasminGoLive", "Copy the RTMPS URL and stream key from X Media Studio › Producer."),
                 1080});
    t.push_back({"custom", QT_TRANSLATE_NOOP("DasminGoLive", "Custom RTMP(S)"), 51000, 6000, false, false, {},
                 QT_TRANSLATE_NOOP("DasminGoLive",
                                   "Any RTMP or RTMPS ingest (Restream, Castr, your own server). The stream key is "
                                   "added to the end of the server URL."),
                 2160});
    return t;
}

} // namespace

const std::vector<PlatformDef>& platformDefs()
{
    // A function-local static: its first initialisation is safe against
    // concurrent first calls.
    static const std::vector<PlatformDef> table = buildTable();
    return table;
}

const PlatformDef* platformDef(const QString& id)
{
    for (const PlatformDef& def : platformDefs())
        if (QLatin1String(def.id) == id)
            return &def;
    return nullptr;
}

QVariantList DasminGoLive::platforms() const
{
    QVariantList out;
    for (const PlatformDef& def : platformDefs()) {
        QVariantList servers;
        for (const PlatformServer& s : def.servers)
            servers.append(QVariantMap{{QStringLiteral("label"), tr(s.label)},
                                       {QStringLiteral("url"), QString::fromLatin1(s.url)}});
        out.append(QVariantMap{
            {QStringLiteral("id"), QString::fromLatin1(def.id)},
            {QStringLiteral("name"), tr(def.name)},
            {QStringLiteral("codecs"), QStringList{QStringLiteral("h264")}},
            {QStringLiteral("maxVideoKbps"), def.maxVideoKbps},
            {QStringLiteral("maxHeight"), def.maxHeight},
            {QStringLiteral("defaultVideoKbps"), def.defaultVideoKbps},
            {QStringLiteral("vertical"), def.vertical},
            {QStringLiteral("keyPerSession"), def.keyPerSession},
            {QStringLiteral("servers"), servers},
            {QStringLiteral("note"), tr(def.note)},
        });
    }
    return out;
}
