// GamePresets: the list and its store, saving, applying and restoring, the
// workspace load and the game window's placement.
#include "app/gamepresets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// A load that has not come up after this long is dropped by the next attach.
constexpr qint64 kLoadingLimitMs = 180000;

QString keyOf(QString const& exe) { return exe.trimmed().toLower(); }

QString textOf(QVariant const& value) { return value.toString(); }

// The map's keys in ascending order (QVariantMap keeps them sorted).
QStringList sortedKeys(QVariantMap const& map) { return map.keys(); }

QString presetsKey(char const* name) { return QStringLiteral("presets/%1").arg(QLatin1String(name)); }

// A stored preset names one value of the overlay group: a key that is empty
// or holds a separator would reach the group itself or one of its subgroups
// ("overlay/" reads as the whole group, and removing it on restore wipes it).
bool overlayKeyUsable(QString const& key)
{
    return !key.isEmpty() && !key.contains(QLatin1Char('/')) && !key.contains(QLatin1Char('\\'));
}

} // namespace

GamePresets::GamePresets(ListKeys listOverlayKeys, ReadValue readOverlayValue, WriteValue writeOverlayValue,
                         QObject* capture, QObject* parent)
    : QObject(parent)
    , m_listOverlayKeys(std::move(listOverlayKeys))
    , m_readOverlayValue(std::move(readOverlayValue))
    , m_writeOverlayValue(std::move(writeOverlayValue))
    , m_capture(capture)
{
    m_enabled = QSettings().value(presetsKey("on"), true).toBool();
    load();
}

QStringList const& GamePresets::captureProps()
{
    static QStringList const props = {
        QStringLiteral("quality"),       QStringLiteral("upscale"),       QStringLiteral("fps"),
        QStringLiteral("gameAudio"),     QStringLiteral("micAudio"),      QStringLiteral("replayEnabled"),
        QStringLiteral("replaySeconds"),
    };
    return props;
}

QString GamePresets::thumbPath(QString const& exe)
{
    QString name = keyOf(exe);
    for (QChar& c : name) {
        ushort const u = c.unicode();
        bool const asciiKept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '-' || u == '.' || u == '_';
        bool const otherKept = u > 127 && c.isLetterOrNumber();
        if (!asciiKept && !otherKept)
            c = QLatin1Char('_');
    }
    QString const base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(base).filePath(QStringLiteral("presets/%1.jpg").arg(name));
}

QString GamePresets::windowText(QVariantMap const& window)
{
    if (window.isEmpty())
        return QStringLiteral("-");
    return QStringLiteral("%1,%2 %3x%4%5")
        .arg(window.value(QStringLiteral("x")).toInt())
        .arg(window.value(QStringLiteral("y")).toInt())
        .arg(window.value(QStringLiteral("w")).toInt())
        .arg(window.value(QStringLiteral("h")).toInt())
        .arg(window.value(QStringLiteral("maximized")).toBool() ? QStringLiteral(" max") : QString());
}

qint64 GamePresets::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

int GamePresets::indexOf(QString const& exe) const
{
    QString const key = keyOf(exe);
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).exe == key)
            return i;
    }
    return -1;
}

QString GamePresets::nameOf(QString const& exe) const
{
    int const i = indexOf(exe);
    return i < 0 ? QString() : m_list.at(i).name;
}

// ---------------------------------------------------------------------------
// The list and its store

void GamePresets::load()
{
    m_list.clear();
    QString const text = QSettings().value(presetsKey("games")).toString();
    QJsonDocument const doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return;
    for (QJsonValue const& element : doc.array()) {
        QJsonObject const o = element.toObject();
        Preset p;
        p.exe = keyOf(o.value(QLatin1String("exe")).toString());
        if (p.exe.isEmpty())
            continue;
        p.name = o.value(QLatin1String("name")).toString();
        p.saved = o.value(QLatin1String("saved")).toString();
        p.overlay = o.value(QLatin1String("overlay")).toObject().toVariantMap();
        p.capture = o.value(QLatin1String("capture")).toObject().toVariantMap();
        p.window = o.value(QLatin1String("window")).toObject().toVariantMap();
        m_list.append(p);
    }
    sortList();
}

void GamePresets::sortList()
{
    std::stable_sort(m_list.begin(), m_list.end(),
                     [](Preset const& a, Preset const& b) { return a.name.toLower() < b.name.toLower(); });
}

void GamePresets::store()
{
    QJsonArray array;
    for (Preset const& p : m_list) {
        QJsonObject o;
        o.insert(QLatin1String("exe"), p.exe);
        o.insert(QLatin1String("name"), p.name);
        o.insert(QLatin1String("saved"), p.saved);
        o.insert(QLatin1String("overlay"), QJsonObject::fromVariantMap(p.overlay));
        o.insert(QLatin1String("capture"), QJsonObject::fromVariantMap(p.capture));
        if (!p.window.isEmpty())
            o.insert(QLatin1String("window"), QJsonObject::fromVariantMap(p.window));
        array.append(o);
    }
    QString const text = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    QSettings().setValue(presetsKey("games"), text);
    emit presetsChanged();
}

QVariantList GamePresets::presets() const
{
    QVariantList list;
    for (Preset const& p : m_list) {
        QVariantMap row;
        row.insert(QStringLiteral("exe"), p.exe);
        row.insert(QStringLiteral("name"), p.name);
        row.insert(QStringLiteral("saved"), p.saved);
        row.insert(QStringLiteral("keys"), qint64(p.overlay.size()) + qint64(p.capture.size()));
        QString window;
        if (!p.window.isEmpty()) {
            if (p.window.value(QStringLiteral("maximized")).toBool()) {
                window = tr("maximized");
            } else {
                window = tr("%1×%2 at %3, %4")
                             .arg(p.window.value(QStringLiteral("w")).toInt())
                             .arg(p.window.value(QStringLiteral("h")).toInt())
                             .arg(p.window.value(QStringLiteral("x")).toInt())
                             .arg(p.window.value(QStringLiteral("y")).toInt());
            }
        }
        row.insert(QStringLiteral("window"), window);
        QFileInfo const picture(thumbPath(p.exe));
        QString thumb;
        if (picture.exists()) {
            thumb = QUrl::fromLocalFile(picture.absoluteFilePath()).toString()
                + QStringLiteral("?v=%1").arg(picture.lastModified().toMSecsSinceEpoch());
        }
        row.insert(QStringLiteral("thumb"), thumb);
        list.append(row);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Saving and removing

void GamePresets::saveCurrent(QString const& exe, QString const& name)
{
    QString const key = keyOf(exe);
    if (key.isEmpty())
        return;

    Preset fresh;
    fresh.exe = key;
    fresh.name = name.trimmed().isEmpty() ? exe.trimmed() : name.trimmed();
    fresh.saved = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));

    if (m_listOverlayKeys && m_readOverlayValue) {
        for (QString const& k : m_listOverlayKeys()) {
            QVariant const value = m_readOverlayValue(k);
            if (value.isValid())
                fresh.overlay.insert(k, value.toString());
        }
    }
    if (QObject* const capture = captureObject()) {
        for (QString const& prop : captureProps()) {
            QVariant const value = capture->property(prop.toLatin1().constData());
            if (value.isValid())
                fresh.capture.insert(prop, value);
        }
    }
    if (readWindowPlacement)
        fresh.window = readWindowPlacement();

    int const existing = indexOf(key);
    if (existing >= 0) {
        if (fresh.window.isEmpty())
            fresh.window = m_list.at(existing).window;
        m_list[existing] = fresh;
    } else {
        m_list.append(fresh);
    }
    sortList();
    store();

    qInfo("presets: saved \"%s\" (%s · %d overlay keys · %d capture values · window %s)", qPrintable(key),
          qPrintable(fresh.name), int(fresh.overlay.size()), int(fresh.capture.size()),
          qPrintable(windowText(fresh.window)));
    emit thumbnailWanted(thumbPath(key));

    if (m_activeExe == key || (m_activeExe.isEmpty() && m_enabled)) {
        clearRemembered();
        if (m_activeExe != key) {
            m_activeExe = key;
            m_activeName = fresh.name;
            emit activeChanged();
        }
    }
    emit saved(fresh.name);
}

void GamePresets::remove(QString const& exe)
{
    int const i = indexOf(exe);
    if (i < 0)
        return;
    QString const key = m_list.at(i).exe;
    m_list.removeAt(i);
    QFile::remove(thumbPath(key));
    store();
    qInfo("presets: removed \"%s\"", qPrintable(key));
    if (m_activeExe == key)
        restore();
}

void GamePresets::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    QSettings().setValue(presetsKey("on"), on);
    emit enabledChanged();
    if (!on && !m_activeExe.isEmpty())
        restore();
}

// ---------------------------------------------------------------------------
// Applying and restoring

void GamePresets::clearRemembered()
{
    m_overlayBefore.clear();
    m_overlayApplied.clear();
    m_captureBefore.clear();
    m_captureApplied.clear();
}

void GamePresets::apply(Preset const& preset)
{
    clearRemembered();
    int changed = 0;
    if (m_readOverlayValue && m_writeOverlayValue) {
        for (QString const& key : sortedKeys(preset.overlay)) {
            if (!overlayKeyUsable(key)) {
                qWarning("presets: overlay key \"%s\" of \"%s\" ignored", qUtf8Printable(key),
                         qPrintable(preset.exe));
                continue;
            }
            QVariant const value = preset.overlay.value(key);
            QVariant current = m_readOverlayValue(key);
            m_overlayBefore.insert(key, current);
            if (textOf(value) != textOf(current)) {
                m_writeOverlayValue(key, value);
                ++changed;
                current = m_readOverlayValue(key);
            }
            // What the store kept, so that restore compares like with like.
            m_overlayApplied.insert(key, current);
        }
    }
    if (QObject* const capture = captureObject()) {
        for (QString const& name : sortedKeys(preset.capture)) {
            // Only the recording options belong in a preset (not the output
            // folder or any other property of the capture path).
            if (!captureProps().contains(name)) {
                qWarning("presets: capture value \"%s\" of \"%s\" ignored", qUtf8Printable(name),
                         qPrintable(preset.exe));
                continue;
            }
            QByteArray const prop = name.toLatin1();
            QVariant const value = preset.capture.value(name);
            QVariant current = capture->property(prop.constData());
            m_captureBefore.insert(name, current);
            if (textOf(value) != textOf(current)) {
                capture->setProperty(prop.constData(), value);
                ++changed;
                // The setters clamp: what they kept is what restore finds
                // unless the user changes it during play.
                current = capture->property(prop.constData());
            }
            m_captureApplied.insert(name, current);
        }
    }
    m_activeExe = preset.exe;
    m_activeName = preset.name;
    emit activeChanged();
    qInfo("presets: applied \"%s\" (%s · %d values changed)", qPrintable(preset.exe), qPrintable(preset.name),
          changed);
    emit applied(preset.name);
}

void GamePresets::restore()
{
    int back = 0;
    int kept = 0;
    if (m_readOverlayValue && m_writeOverlayValue) {
        for (QString const& key : sortedKeys(m_overlayApplied)) {
            QVariant const current = m_readOverlayValue(key);
            if (textOf(current) != textOf(m_overlayApplied.value(key))) {
                ++kept;
                continue;
            }
            QVariant const before = m_overlayBefore.value(key);
            if (textOf(before) != textOf(current)) {
                m_writeOverlayValue(key, before);
                ++back;
            }
        }
    }
    if (QObject* const capture = captureObject()) {
        for (QString const& name : sortedKeys(m_captureApplied)) {
            QByteArray const prop = name.toLatin1();
            QVariant const current = capture->property(prop.constData());
            if (textOf(current) != textOf(m_captureApplied.value(name))) {
                ++kept;
                continue;
            }
            QVariant const before = m_captureBefore.value(name);
            if (before.isValid() && textOf(before) != textOf(current)) {
                capture->setProperty(prop.constData(), before);
                ++back;
            }
        }
    }
    qInfo("presets: restored after \"%s\" (%d values back · %d kept — changed during play)",
          qPrintable(m_activeExe), back, kept);
    clearRemembered();
    m_activeExe.clear();
    m_activeName.clear();
    emit activeChanged();
}

// ---------------------------------------------------------------------------
// Attach and detach

void GamePresets::onAttached(QString const& exe)
{
    qint64 const t = now();
    bool const loadingExpired = !m_loadingExe.isEmpty() && t - m_loadingSince >= kLoadingLimitMs;
    int const i = indexOf(exe);
    if (i < 0) {
        if (loadingExpired)
            setLoading(QString());
        if (!m_activeExe.isEmpty())
            restore();
        return;
    }
    Preset const preset = m_list.at(i);
    if (preset.exe == m_loadingExe && !loadingExpired) {
        setLoading(QString());
        if (m_activeExe != preset.exe) {
            if (!m_activeExe.isEmpty())
                restore();
            apply(preset);
        }
        placeWindow(preset.exe, 0);
        return;
    }
    if (loadingExpired)
        setLoading(QString());
    if (m_enabled) {
        if (m_activeExe == preset.exe)
            return;
        if (!m_activeExe.isEmpty())
            restore();
        apply(preset);
        return;
    }
    if (!m_activeExe.isEmpty())
        restore();
}

void GamePresets::onDetached()
{
    if (!m_activeExe.isEmpty())
        restore();
}

// ---------------------------------------------------------------------------
// Loading a workspace and placing the game window

void GamePresets::setLoading(QString const& exe)
{
    if (exe == m_loadingExe)
        return;
    m_loadingExe = exe;
    m_loadingSince = exe.isEmpty() ? 0 : now();
    emit loadingChanged();
}

QString GamePresets::loadWorkspace(QString const& exe)
{
    int const i = indexOf(exe);
    if (i < 0)
        return QStringLiteral("unknown");
    Preset const preset = m_list.at(i);
    setLoading(preset.exe);
    QString const result = launchPresetGame ? launchPresetGame(preset.exe) : QStringLiteral("unavailable");
    qInfo("presets: load \"%s\" → %s (window %s)", qPrintable(preset.exe),
          qPrintable(result.isEmpty() ? QStringLiteral("launching") : result), qPrintable(windowText(preset.window)));

    if (result == QLatin1String("attached_now")) {
        setLoading(QString());
        if (!m_activeExe.isEmpty())
            restore();
        apply(preset);
        placeWindow(preset.exe, 0);
        return QString();
    }
    if (result.isEmpty())
        return QStringLiteral("launching");
    if (result == QLatin1String("attached")) {
        if (m_loadingExe != preset.exe)
            return QString();
        setLoading(QString());
        if (m_activeExe != preset.exe)
            apply(preset);
        placeWindow(preset.exe, 0);
        return QString();
    }
    setLoading(QString());
    emit loadFailed(preset.name, result);
    return result;
}

void GamePresets::placeWindow(QString const& exe, int attempt)
{
    int const i = indexOf(exe);
    if (i < 0 || m_list.at(i).window.isEmpty() || !writeWindowPlacement)
        return;
    // Precise: the attempts are 0.8, 3.3 and 5.8 s after the first call.
    QTimer::singleShot(attempt == 0 ? 800 : 2500, Qt::PreciseTimer, this,
                       [this, exe, attempt] { checkPlacement(exe, attempt); });
}

void GamePresets::checkPlacement(QString const& exe, int attempt)
{
    int const i = indexOf(exe);
    if (i < 0 || m_activeExe != m_list.at(i).exe || !readWindowPlacement || !writeWindowPlacement)
        return;
    QVariantMap const want = m_list.at(i).window;
    QVariantMap const current = readWindowPlacement();

    auto flag = [](QVariantMap const& m) { return m.value(QStringLiteral("maximized")).toBool(); };
    auto number = [](QVariantMap const& m, char const* k) { return m.value(QLatin1String(k)).toInt(); };
    bool inPlace = !current.isEmpty() && flag(want) == flag(current);
    if (inPlace && !flag(want)) {
        for (char const* k : {"x", "y", "w", "h"})
            inPlace = inPlace && number(want, k) == number(current, k);
    }
    if (inPlace) {
        qInfo("presets: window in place %s (%s)", qPrintable(windowText(want)), attempt == 0 ? "already" : "checked");
        return;
    }
    bool const ok = writeWindowPlacement(want);
    qInfo("presets: window moved to %s — %s (try %d, was %s)", qPrintable(windowText(want)), ok ? "ok" : "refused",
          attempt + 1, qPrintable(windowText(current)));
    if (attempt == 0 || attempt == 1)
        placeWindow(exe, attempt + 1);
}
