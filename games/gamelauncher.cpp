// GameLauncher: construction and the recent list (reading, writing,
// recording an attach, removing, the running marks and the QML list).
#include "games/gamelauncher.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

namespace {

// The setting that holds the recent list.
QString const kRecentKey = QStringLiteral("games/recent");

QString text(std::string const& utf8) { return QString::fromStdString(utf8); }

} // namespace

GameLauncher::GameLauncher(korvel::WindowSystem* windows, Host host, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
    , m_host(std::move(host))
{
    m_launchWaitMs = 120000;
    m_testFakeGame = qgetenv("KORVEL_TEST_RECENT_FAKEGAME") == "1";
    m_pollTimer.setInterval(500);
    connect(&m_pollTimer, &QTimer::timeout, this, &GameLauncher::tick);
    load();
    rebuildVariant();
}

GameLauncher::~GameLauncher() = default;

qint64 GameLauncher::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

korvel::CaptureTarget const* GameLauncher::current() const
{
    return m_host.currentTarget ? m_host.currentTarget() : nullptr;
}

launch::Entry const* GameLauncher::entryFor(QString const& key) const
{
    for (launch::Entry const& e : m_entries) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

void GameLauncher::load()
{
    QString const stored = QSettings().value(kRecentKey).toString();
    m_entries = launch::parseList(stored.toUtf8());
    int removed = 0;
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (!QFileInfo(m_entries.at(i).path).isFile()) {
            m_entries.removeAt(i);
            ++removed;
        }
    }
    if (removed > 0) {
        qInfo("games: %d recent game(s) removed \u2014 program file no longer exists", removed);
        save();
    }
}

void GameLauncher::save()
{
    QSettings().setValue(kRecentKey, QString::fromUtf8(launch::serializeList(m_entries)));
}

void GameLauncher::rebuildVariant()
{
    m_recent.clear();
    for (launch::Entry const& e : m_entries) {
        QVariantMap row;
        row.insert(QStringLiteral("key"), e.key);
        row.insert(QStringLiteral("title"), e.title);
        row.insert(QStringLiteral("exe"), e.exe);
        row.insert(QStringLiteral("path"), e.path);
        row.insert(QStringLiteral("last"), e.last);
        row.insert(QStringLiteral("launcher"), e.launcher.kind);
        row.insert(QStringLiteral("running"), m_runningKeys.contains(e.key));
        m_recent.append(row);
    }
}

void GameLauncher::noteAttached(korvel::CaptureTarget const& target)
{
    if (!target.game || target.path.empty())
        return;
    if (target.hint == "KORVEL test" && !m_testFakeGame)
        return;
    load();
    launch::Entry const entry = launch::makeEntry(text(target.path), text(target.title),
                                                  QDateTime::currentDateTimeUtc(), launch::systemDetectEnv());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == entry.key) {
            m_entries.removeAt(i);
            break;
        }
    }
    m_entries.prepend(entry);
    while (m_entries.size() > launch::kMaxRecent)
        m_entries.removeLast();
    save();
    m_runningKeys.insert(entry.key);
    qInfo("games: recent \u2190 %s (launcher %s, %d in list)", qUtf8Printable(entry.exe),
          qUtf8Printable(entry.launcher.kind), int(m_entries.size()));
    if (m_launching && m_launching->key == entry.key)
        m_launching.reset();
    rebuildVariant();
    emit changed();
}

bool GameLauncher::remove(QString const& key)
{
    load();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key != key)
            continue;
        m_entries.removeAt(i);
        save();
        m_runningKeys.remove(key);
        qInfo("games: removed from recent (%d left)", int(m_entries.size()));
        rebuildVariant();
        emit changed();
        return true;
    }
    return false;
}

void GameLauncher::refresh()
{
    load();
    m_runningKeys.clear();
    if (m_windows && !m_entries.isEmpty()) {
        std::vector<std::string> paths;
        paths.reserve(size_t(m_entries.size()));
        for (launch::Entry const& e : m_entries)
            paths.push_back(e.path.toStdString());
        for (korvel::ProcessMatch const& match : m_windows->find_processes(paths)) {
            if (match.index < quint64(m_entries.size()))
                m_runningKeys.insert(m_entries.at(qsizetype(match.index)).key);
        }
    }
    rebuildVariant();
    emit changed();
}
