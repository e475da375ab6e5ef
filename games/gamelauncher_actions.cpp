// GameLauncher: launching a recent game and waiting for its window, closing
// a game and force-quitting it, and the 500 ms poll behind both.
#include "games/gamelauncher.h"

namespace {

QString text(std::string const& utf8) { return QString::fromStdString(utf8); }

// A second launch of the game already awaited within this time of the first
// starts nothing: a double tap must not start the game twice.
constexpr qint64 kRepeatLaunchMs = 5000;
constexpr qint64 kForceQuitAfterMs = 9999;
constexpr qint64 kCloseExpiresMs = 60000;
constexpr qint64 kLaunchErrorShownMs = 30000;

} // namespace

std::vector<korvel::ProcessMatch> GameLauncher::processesOf(QString const& path) const
{
    if (!m_windows || path.isEmpty())
        return {};
    return m_windows->find_processes({path.toStdString()});
}

QString GameLauncher::attachedKey() const
{
    korvel::CaptureTarget const* target = current();
    if (!target || target->path.empty())
        return {};
    return launch::keyFor(text(target->path));
}

bool GameLauncher::forceQuitReady() const
{
    return m_closingState && now() - m_closingState->since > kForceQuitAfterMs;
}

bool GameLauncher::alive(unsigned pid, long long startMs, QString const& path) const
{
    if (!m_windows || pid == 0)
        return false;
    for (korvel::ProcessMatch const& p : processesOf(path)) {
        if (p.pid == pid && (startMs == 0 || p.start_time == startMs))
            return true;
    }
    return false;
}

void GameLauncher::ensurePoll()
{
    if (!m_pollTimer.isActive())
        m_pollTimer.start();
}

bool GameLauncher::attachOnOtherDesktop(launch::Entry const& entry)
{
    if (!m_host.attachTarget)
        return false;
    for (korvel::CaptureTarget const& w : m_windows->windows_on_other_desktops()) {
        if (!launch::samePath(text(w.path), entry.path))
            continue;
        bool const switched = m_windows->focus_window(w);
        if (!m_host.attachTarget(w))
            continue;
        qInfo("games: %s is on another virtual desktop \u2192 %s, attached", qUtf8Printable(entry.exe),
              switched ? "switched to it" : "could not switch (overlay shows when you go there)");
        if (!switched) {
            emit notify(tr("%1 is on another desktop").arg(entry.title),
                        tr("KORVEL attached it. Switch to that desktop to see the overlay."));
        }
        return true;
    }
    return false;
}

QString GameLauncher::launch(QString const& key)
{
    load();
    launch::Entry const* found = entryFor(key);
    if (!found || !launch::isValidKey(key))
        return QStringLiteral("unknown_key");
    // The list may be read again by the attach below: keep a copy.
    launch::Entry const entry = *found;
    if (!m_windows)
        return QStringLiteral("launch_failed");

    if (!processesOf(entry.path).empty()) {
        korvel::CaptureTarget const* target = current();
        if (target && launch::samePath(text(target->path), entry.path))
            return QStringLiteral("attached");
        if (m_host.attachTarget) {
            for (korvel::CaptureTarget const& w : m_windows->enumerate_windows()) {
                if (!launch::samePath(text(w.path), entry.path) || !m_host.attachTarget(w))
                    continue;
                qInfo("games: %s already running \u2192 attached", qUtf8Printable(entry.exe));
                return QStringLiteral("attached");
            }
        }
        if (attachOnOtherDesktop(entry))
            return QStringLiteral("attached");
        return QStringLiteral("already_running");
    }

    qint64 const started = now();
    if (m_launching && m_launching->key == entry.key && started - m_launching->since < kRepeatLaunchMs) {
        qInfo("games: %s was started %lld ms ago \u2014 not starting it again", qUtf8Printable(entry.exe),
              started - m_launching->since);
        return {};
    }

    launch::Launcher const& how = entry.launcher;
    korvel::WindowSystem::LaunchRequest request;
    bool usable = launch::validLauncher(how);
    if (how.kind == QLatin1String("steam") || how.kind == QLatin1String("epic")) {
        request.program = false;
        request.target = how.uri.toStdString();
    } else if (how.kind == QLatin1String("battlenet")) {
        request.program = true;
        request.target = launch::normPath(how.bnetExe).toStdString();
        request.arguments = QStringLiteral("--exec=\"launch %1\"").arg(how.bnetCode).toStdString();
    } else {
        request.program = true;
        request.target = entry.path.toStdString();
        usable = usable && !entry.path.isEmpty();
    }
    if (!usable) {
        qWarning("games: launch %s refused \u2014 launcher data invalid", qUtf8Printable(entry.exe));
        return QStringLiteral("launch_failed");
    }

    unsigned pid = 0;
    std::string error;
    if (!m_windows->launch(request, &pid, &error)) {
        qWarning("games: launch %s via %s failed \u2014 %s", qUtf8Printable(entry.exe), qUtf8Printable(how.kind),
                 error.c_str());
        return QStringLiteral("launch_failed");
    }

    m_launching = Launching {entry.key, entry.title, entry.path, now()};
    m_launchErrorKey.clear();
    m_launchError.clear();
    qInfo("games: launching %s via %s (pid %u) \u2014 waiting up to %d s for its window", qUtf8Printable(entry.exe),
          qUtf8Printable(how.kind), pid, m_launchWaitMs / 1000);
    emit notify(tr("Starting %1\u2026").arg(entry.title), tr("KORVEL attaches when its window appears."));
    ensurePoll();
    emit changed();
    return {};
}

void GameLauncher::tick()
{
    qint64 const at = now();
    bool changedNow = false;

    if (m_launching && m_windows) {
        Launching const wait = *m_launching;
        QString const name = launch::fileNameOf(wait.path);
        if (!processesOf(wait.path).empty()) {
            std::optional<korvel::CaptureTarget> window;
            for (korvel::CaptureTarget const& w : m_windows->enumerate_windows()) {
                if (launch::samePath(text(w.path), wait.path)) {
                    window = w;
                    break;
                }
            }
            if (window) {
                korvel::CaptureTarget const* target = current();
                if (target && launch::samePath(text(target->path), wait.path)) {
                    qInfo("games: %s window appeared after %lld ms \u2192 attached", qUtf8Printable(name),
                          at - wait.since);
                } else if (target) {
                    qInfo("games: %s window appeared \u2014 another game is attached, not switching",
                          qUtf8Printable(name));
                } else if (m_host.attachTarget && m_host.attachTarget(*window)) {
                    qInfo("games: %s window appeared after %lld ms \u2192 attached", qUtf8Printable(name),
                          at - wait.since);
                }
                m_launching.reset();
                changedNow = true;
            }
        }
        if (m_launching && at - m_launching->since > m_launchWaitMs) {
            int const seconds = m_launchWaitMs / 1000;
            qWarning("games: launch %s timed out \u2014 no window in %d s", qUtf8Printable(name), seconds);
            emit notify(tr("%1 didn't start").arg(wait.title),
                        tr("No game window appeared within %1 seconds.").arg(seconds));
            m_launchErrorKey = wait.key;
            m_launchError = QStringLiteral("launch_timeout");
            m_launchErrorAt = at;
            m_launching.reset();
            changedNow = true;
        }
    }

    if (m_closingState) {
        Closing const& c = *m_closingState;
        qint64 const age = at - c.since;
        if (!alive(c.pid, c.startMs, c.path)) {
            qInfo("games: %s closed (pid %u gone after %lld ms)", qUtf8Printable(c.exe), unsigned(c.pid), age);
            m_runningKeys.remove(c.key);
            m_closingState.reset();
            changedNow = true;
        } else if (age > kCloseExpiresMs) {
            qInfo("games: %s still running %d s after close \u2014 close request expired", qUtf8Printable(c.exe),
                  int(kCloseExpiresMs / 1000));
            m_closingState.reset();
            changedNow = true;
        } else if (age > kForceQuitAfterMs && !c.readyNotified) {
            m_closingState->readyNotified = true;
            changedNow = true;
        }
    }

    if (!m_launchError.isEmpty() && at - m_launchErrorAt > kLaunchErrorShownMs) {
        m_launchErrorKey.clear();
        m_launchError.clear();
        if (!m_launching && !m_closingState)
            m_pollTimer.stop();
        rebuildVariant();
        emit changed();
        return;
    }
    if (m_launchError.isEmpty() && !m_launching && !m_closingState)
        m_pollTimer.stop();

    if (changedNow) {
        rebuildVariant();
        emit changed();
    }
}

QString GameLauncher::closeGame() { return closeGame(QString()); }

QString GameLauncher::closeGame(QString const& key)
{
    if (!m_windows)
        return QStringLiteral("unavailable");
    korvel::CaptureTarget const* target = current();

    Closing request;
    if (key.isEmpty()) {
        if (!target)
            return QStringLiteral("not_running");
        request.path = text(target->path);
        request.exe = text(target->exe);
        request.pid = target->pid;
        request.startMs = target->start_time;
        request.key = request.path.isEmpty() ? QString() : launch::keyFor(request.path);
    } else {
        load();
        launch::Entry const* entry = entryFor(key);
        if (!entry || !launch::isValidKey(key))
            return QStringLiteral("unknown_key");
        request.key = entry->key;
        request.path = entry->path;
        request.exe = entry->exe;
        if (target && launch::samePath(text(target->path), entry->path)) {
            request.pid = target->pid;
            request.startMs = target->start_time;
        } else {
            std::vector<korvel::ProcessMatch> const running = processesOf(entry->path);
            if (running.empty())
                return QStringLiteral("not_running");
            request.pid = running.front().pid;
            request.startMs = running.front().start_time;
        }
    }
    if (request.pid == 0 || request.path.isEmpty())
        return QStringLiteral("unavailable");

    int const reached = m_windows->close_process_windows(request.pid);
    request.since = now();
    request.readyNotified = false;
    m_closingState = request;
    qInfo("games: close requested %s pid %u (WM_CLOSE to %d window(s))", qUtf8Printable(request.exe),
          unsigned(request.pid), reached);
    ensurePoll();
    emit changed();
    return reached == 0 ? QStringLiteral("no_window") : QString();
}

QString GameLauncher::killGame(QString const& key)
{
    if (m_closingState && now() - m_closingState->since > kCloseExpiresMs)
        m_closingState.reset();

    if (m_closingState && !key.isEmpty() && key == m_closingState->key) {
        Closing const c = *m_closingState;
        if (!alive(c.pid, c.startMs, c.path)) {
            m_closingState.reset();
            emit changed();
            return QStringLiteral("not_running");
        }
        if (m_windows->terminate_process(c.pid, c.startMs, c.path.toStdString())) {
            qInfo("games: force quit %s pid %u (TerminateProcess \u2014 this process only)", qUtf8Printable(c.exe),
                  unsigned(c.pid));
            m_closingState.reset();
            emit changed();
            return {};
        }
        qWarning("games: force quit %s pid %u failed", qUtf8Printable(c.exe), unsigned(c.pid));
        return QStringLiteral("kill_failed");
    }

    load();
    QString path;
    if (launch::isValidKey(key)) {
        if (launch::Entry const* entry = entryFor(key))
            path = entry->path;
        else if (key == attachedKey())
            path = text(current()->path);
    }
    if (path.isEmpty())
        return QStringLiteral("unknown_key");
    if (m_windows && !processesOf(path).empty())
        return QStringLiteral("close_first");
    return QStringLiteral("not_running");
}
