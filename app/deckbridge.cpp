#include "app/deckbridge.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace deck {

std::vector<CardEntry> const& cards()
{
    static std::vector<CardEntry> const list = {
        {"logo", true, 1.0, 1.0},    {"clock", true, 1.0, 0.0},  {"chat", false, 0.0, 0.35},
        {"mic", true, 0.0, 1.0},     {"cam", false, 0.0, 0.0},   {"pad", false, 0.5, 1.0},
        {"stats", false, 1.0, 0.22}, {"sound", false, 0.0, 0.45}, {"link", true, 0.5, 0.0},
        {"net", false, 1.0, 0.72},   {"keys", false, 1.0, 0.5},  {"aim", false, 0.0, 0.72},
        {"zoom", false, 0.0, 0.8},
    };
    return list;
}

double roundTo(double value, int decimals)
{
    double const scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

bool gameSizePreset(QString const& name, int* width, int* height)
{
    struct Preset {
        char const* name;
        int width;
        int height;
    };
    static Preset const presets[] = {
        {"hd", 1280, 720}, {"fhd", 1920, 1080}, {"qhd", 2560, 1440}, {"4k", 3840, 2160}, {"original", 0, 0},
    };
    for (Preset const& p : presets) {
        if (name == QLatin1String(p.name)) {
            if (width)
                *width = p.width;
            if (height)
                *height = p.height;
            return true;
        }
    }
    return false;
}

namespace {

QVariant oneOf(QJsonValue const& value, std::initializer_list<char const*> accepted)
{
    if (!value.isString())
        return {};
    QString const s = value.toString();
    for (char const* a : accepted) {
        if (s == QLatin1String(a))
            return s;
    }
    return {};
}

QVariant boolean(QJsonValue const& value)
{
    return value.isBool() ? QVariant(value.toBool()) : QVariant();
}

} // namespace

QVariant linkConfigValue(QString const& key, QJsonValue const& value)
{
    if (key == QLatin1String("mode"))
        return oneOf(value, {"direct", "stage", "both"});
    if (key == QLatin1String("play"))
        return oneOf(value, {"pad", "kbm", "off", "direct"});
    if (key == QLatin1String("source"))
        return oneOf(value, {"window", "screen"});
    if (key == QLatin1String("front") || key == QLatin1String("clip") || key == QLatin1String("cards")
        || key == QLatin1String("pointer"))
        return boolean(value);
    if (key == QLatin1String("scale")) {
        if (!value.isDouble())
            return {};
        double const v = value.toDouble();
        if (!(v >= 0.25 && v <= 3.0))
            return {};
        return std::round(v * 20.0) / 20.0;
    }
    if (key == QLatin1String("fps")) {
        if (!value.isDouble())
            return {};
        double const v = value.toDouble();
        if (v == 60.0)
            return 60;
        if (v == 120.0)
            return 120;
        return {};
    }
    return {};
}

QJsonObject gameListAck(std::vector<GameWindow> windows, QString const& attachedId)
{
    std::stable_sort(windows.begin(), windows.end(),
                     [](GameWindow const& a, GameWindow const& b) { return a.game && !b.game; });
    QJsonArray items;
    for (GameWindow const& w : windows) {
        if (items.size() >= 30)
            break;
        if (w.target.isEmpty() || w.target.size() > 64)
            continue;
        items.append(QJsonObject {{QStringLiteral("target"), w.target},
                                  {QStringLiteral("title"), cutUnits(w.title, 64)},
                                  {QStringLiteral("exe"), cutUnits(w.exe, 40)},
                                  {QStringLiteral("game"), w.game}});
    }
    QJsonObject result {{QStringLiteral("items"), items},
                        {QStringLiteral("attached"), attachedId.size() <= 64 ? attachedId : QString()}};
    while (!items.isEmpty() && QJsonDocument(result).toJson(QJsonDocument::Compact).size() > 12240) {
        items.removeLast();
        result.insert(QStringLiteral("items"), items);
    }
    return result;
}

QJsonArray friendList(QList<QVariant> const& friends)
{
    QJsonArray list;
    for (QVariant const& f : friends) {
        QVariantMap const m = f.toMap();
        if (m.value(QStringLiteral("staff")).toBool())
            continue;
        if (list.size() >= 8)
            break;
        auto text = [&m](char const* key, int limit) {
            return cutUnits(m.value(QLatin1String(key)).toString(), limit);
        };
        auto flag = [&m](char const* key) { return m.value(QLatin1String(key)).toBool(); };
        list.append(QJsonObject {
            {QStringLiteral("peer"), text("peer", 64)},
            {QStringLiteral("name"), text("name", 32)},
            {QStringLiteral("status"), text("status", 80)},
            {QStringLiteral("controller"), flag("controller")},
            {QStringLiteral("wantsController"), flag("wantsController")},
            {QStringLiteral("quality"), text("quality", 16)},
            {QStringLiteral("latency"), m.value(QStringLiteral("latency")).toInt()},
            {QStringLiteral("color"), text("color", 16)},
            {QStringLiteral("starred"), flag("starred")},
            {QStringLiteral("micMuted"), flag("micMuted")},
        });
    }
    return list;
}

QJsonObject linkNet(QMap<QString, QVariant> const& net)
{
    if (net.isEmpty())
        return {};
    return QJsonObject {{QStringLiteral("kbps"), net.value(QStringLiteral("kbps")).toInt()},
                        {QStringLiteral("fps"), net.value(QStringLiteral("fps")).toInt()},
                        {QStringLiteral("encoder"), cutUnits(net.value(QStringLiteral("encoder")).toString(), 16)}};
}

QJsonArray destList(std::vector<DestInfo> const& dests)
{
    QJsonArray list;
    for (DestInfo const& d : dests) {
        if (list.size() >= 16)
            break;
        list.append(QJsonObject {
            {QStringLiteral("id"), cutUnits(d.id, 64)},
            {QStringLiteral("platform"), cutUnits(d.platform, 32)},
            {QStringLiteral("enabled"), d.enabled},
            {QStringLiteral("vertical"), d.vertical},
            {QStringLiteral("status"), cutUnits(d.status, 16)},
            {QStringLiteral("statusText"), cutUnits(scrubUrls(d.statusText), 80)},
            {QStringLiteral("maxHeight"), std::clamp(d.maxHeight, 0, 4320)},
            {QStringLiteral("maxFps"), std::clamp(d.maxFps, 0, 240)},
            {QStringLiteral("videoKbps"), std::clamp(d.videoKbps, 0, 100000)},
            {QStringLiteral("account"), d.account},
            {QStringLiteral("channel"), d.account ? cutUnits(d.channel, 32) : QString()},
            {QStringLiteral("privacy"), d.account ? cutUnits(d.privacy, 16) : QString()},
        });
    }
    return list;
}

QString scrubUrls(QString text)
{
    static QRegularExpression const address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S*"));
    return text.replace(address, QStringLiteral("server"));
}

} // namespace deck
