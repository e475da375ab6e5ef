// The games the captures show: file name to game name, kept in
// "gallery.json" beside the thumbnail folder.
#include "gallery/gallerymodel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxGameLength = 64;
constexpr int kMaxGames = 2000;

} // namespace

void GalleryModel::loadGames()
{
    QFile file(QDir(m_thumbDir).filePath(QStringLiteral("../gallery.json")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonObject const o = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        m_games.insert(it.key(), it.value().toString().left(kMaxGameLength));
        m_gameOrder.insert(it.key(), ++m_gameSerial);
    }
}

void GalleryModel::saveGames()
{
    // The most recently stored names when there are more than the file
    // holds, so a new capture's game survives a restart.
    std::vector<std::pair<quint64, QString>> order;
    order.reserve(m_games.size());
    for (auto it = m_games.cbegin(); it != m_games.cend(); ++it)
        order.emplace_back(m_gameOrder.value(it.key()), it.key());
    std::sort(order.begin(), order.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
    QJsonObject o;
    for (auto const& [serial, name] : order) {
        if (o.size() >= kMaxGames)
            break;
        o.insert(name, m_games.value(name));
    }
    writeFile(QDir(m_thumbDir).filePath(QStringLiteral("../gallery.json")),
              QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void GalleryModel::storeGame(QString const& fileName, QString const& game)
{
    QString const trimmed = game.trimmed();
    if (trimmed.isEmpty() || fileName.isEmpty())
        return;
    m_games.insert(fileName, trimmed.left(kMaxGameLength));
    m_gameOrder.insert(fileName, ++m_gameSerial);
    saveGames();
}

QString GalleryModel::gameOf(QString const& id) const
{
    Item const* const item = find(id);
    return item ? m_games.value(item->name) : QString();
}

QString GalleryModel::gameOfItem(Item const& item) const
{
    if (item.kind != gallery::KindCover)
        return m_games.value(item.name);
    // A cover shows the game of the capture it was made from: its name
    // without the cover tail, a video's or else a picture's.
    static QRegularExpression const tail = [] {
        QRegularExpression re(QStringLiteral(" \\(cover( \\d+)?\\)\\.[A-Za-z]+$"));
        re.optimize();
        return re;
    }();
    QRegularExpressionMatch const match = tail.match(item.name);
    if (!match.hasMatch())
        return m_games.value(item.name);
    QString const base = item.name.left(match.capturedStart());
    for (char const* ending : {".mp4", ".png", ".jpg", ".jpeg"}) {
        QString const game = m_games.value(base + QLatin1String(ending));
        if (!game.isEmpty())
            return game;
    }
    return QString();
}
