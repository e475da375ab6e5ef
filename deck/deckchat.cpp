#include "deck/deckchat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariantMap>

#include <vector>

namespace deck {

namespace {

constexpr int kItems = 10;
constexpr qsizetype kBudget = 11000;
constexpr int kMaxEmoji = 4;

qsizetype compactSize(QJsonObject const& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).size(); }

} // namespace

QString cutUnits(QString const& text, int limit)
{
    if (text.size() <= limit)
        return text;
    int n = limit;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

bool chatAvatarOk(QString const& address)
{
    static QRegularExpression const pattern(QStringLiteral(
        "\\Ahttps://(yt[0-9]\\.ggpht\\.com|lh[0-9]\\.googleusercontent\\.com)/[A-Za-z0-9_=/.-]+\\z"));
    return address.size() <= 200 && pattern.match(address).hasMatch();
}

QJsonArray chatItems(QVariantList const& messages, QHash<QString, QString> const& emoji)
{
    static QRegularExpression const shortcode(QStringLiteral(":([A-Za-z0-9_-]{2,40}):"));
    qsizetype const first = std::max<qsizetype>(0, messages.size() - kItems);
    std::vector<QJsonObject> items;
    std::vector<QJsonObject> extras;
    for (qsizetype i = first; i < messages.size(); ++i) {
        QVariantMap const m = messages.at(i).toMap();
        QString const text = cutUnits(m.value(QStringLiteral("text")).toString(), 200);
        items.push_back({{QStringLiteral("platform"), cutUnits(m.value(QStringLiteral("platform")).toString(), 16)},
                         {QStringLiteral("author"), cutUnits(m.value(QStringLiteral("author")).toString(), 32)},
                         {QStringLiteral("text"), text},
                         {QStringLiteral("color"), cutUnits(m.value(QStringLiteral("color")).toString(), 16)}});
        QJsonObject extra;
        QString const avatar = m.value(QStringLiteral("avatar")).toString();
        if (chatAvatarOk(avatar))
            extra.insert(QStringLiteral("avatar"), avatar);
        if (!emoji.isEmpty()) {
            QJsonObject found;
            auto it = shortcode.globalMatch(text);
            while (it.hasNext() && found.size() < kMaxEmoji) {
                QString const name = it.next().captured(1);
                auto const picture = emoji.constFind(name);
                if (picture != emoji.constEnd())
                    found.insert(name, *picture + QStringLiteral("=w48-h48"));
            }
            if (!found.isEmpty())
                extra.insert(QStringLiteral("emoji"), found);
        }
        extras.push_back(extra);
    }

    QJsonArray plain;
    for (QJsonObject const& item : items)
        plain.append(item);
    qsizetype total = QJsonDocument(plain).toJson(QJsonDocument::Compact).size();
    for (qsizetype i = qsizetype(items.size()) - 1; i >= 0; --i) {
        if (extras[i].isEmpty())
            continue;
        total += compactSize(extras[i]);
        if (total > kBudget)
            break;
        for (auto it = extras[i].constBegin(); it != extras[i].constEnd(); ++it)
            items[i].insert(it.key(), it.value());
    }
    QJsonArray result;
    for (QJsonObject const& item : items)
        result.append(item);
    return result;
}

} // namespace deck
