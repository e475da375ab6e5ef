#include "games/launchlogic.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace launch {

namespace {

// The patterns, compiled once on first use (function-local statics are
// initialised safely when two threads get there at once).
QRegularExpression const& keyPattern()
{
    static QRegularExpression const re(QStringLiteral("\\A[0-9a-f]{16}\\z"));
    return re;
}

QRegularExpression const& tokenPattern()
{
    static QRegularExpression const re(QStringLiteral("\\A[A-Za-z0-9._-]{1,128}\\z"));
    return re;
}

QRegularExpression const& digitsPattern()
{
    static QRegularExpression const re(QStringLiteral("\\A\\d{1,12}\\z"));
    return re;
}

QRegularExpression const& steamPattern()
{
    static QRegularExpression const re(QStringLiteral("\\Asteam://rungameid/\\d{1,12}\\z"));
    return re;
}

QRegularExpression const& epicPattern()
{
    static QRegularExpression const re(
        QStringLiteral("\\Acom\\.epicgames\\.launcher://apps/[A-Za-z0-9._-]{1,128}%3A[A-Za-z0-9._-]{1,128}%3A"
                       "[A-Za-z0-9._-]{1,128}\\?action=launch&silent=true\\z"));
    return re;
}

QRegularExpression const& codePattern()
{
    static QRegularExpression const re(QStringLiteral("\\A[A-Za-z0-9]{2,8}\\z"));
    return re;
}

// The patterns are anchored with \A and \z: "$" would also match before a
// final line break, which would then reach the launched command.
bool matchesWhole(QRegularExpression const& re, QString const& text) { return re.match(text).hasMatch(); }

// The plain files of `dir` matching `pattern`, sorted by name, as full paths.
QStringList manifestFiles(QString const& dir, QString const& pattern)
{
    QStringList out;
    QDir const d(dir);
    for (QString const& name : d.entryList({pattern}, QDir::Files, QDir::Name))
        out.append(d.filePath(name));
    return out;
}

// The whole of a manifest no larger than the limit; false when it is larger
// or cannot be read.
bool readManifest(QString const& path, QByteArray* out)
{
    QFileInfo const info(path);
    if (!info.isFile() || info.size() > kMaxManifestBytes)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.read(kMaxManifestBytes + 1);
    return out->size() <= kMaxManifestBytes;
}

// The Battle.net product code of a program file name (lower-cased); empty
// when the program is no Battle.net game.
QString battleNetCode(QString const& lowerName)
{
    struct Row {
        char const* exe;
        char const* code;
    };
    static Row const table[] = {
        {"overwatch.exe", "Pro"},
    };
    for (Row const& row : table) {
        if (lowerName == QLatin1String(row.exe))
            return QString::fromLatin1(row.code);
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------------------
// Paths and keys

QString normPath(QString const& path, QChar sep)
{
    if (path.isEmpty())
        return {};
    QString s = path;
    if (sep != QLatin1Char('/'))
        s.replace(sep, QLatin1Char('/'));
    s = QDir::cleanPath(s);
    if (sep != QLatin1Char('/'))
        s.replace(QLatin1Char('/'), sep);
    return s;
}

bool absolutePath(QString const& path, QChar sep)
{
    if (sep == QLatin1Char('/'))
        return path.startsWith(QLatin1Char('/'));
    // A drive letter with its root, or a share.
    static QRegularExpression const rooted(QStringLiteral("\\A(?:[A-Za-z]:[\\\\/]|[\\\\/]{2}[^\\\\/])"));
    return rooted.match(path).hasMatch();
}

bool samePath(QString const& a, QString const& b, QChar sep)
{
    if (a.isEmpty())
        return false;
    return normPath(a, sep).compare(normPath(b, sep), Qt::CaseInsensitive) == 0;
}

QString keyFor(QString const& path, QChar sep)
{
    QByteArray const digest =
        QCryptographicHash::hash(normPath(path, sep).toLower().toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex().left(16));
}

QString fileNameOf(QString const& path, QChar sep)
{
    qsizetype const cut = std::max(path.lastIndexOf(sep), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

bool isValidKey(QString const& key) { return matchesWhole(keyPattern(), key); }

bool safeToken(QString const& s) { return matchesWhole(tokenPattern(), s); }

QString cutUnits(QString const& text, int max)
{
    if (text.size() <= max)
        return text;
    int cut = max;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

// ---------------------------------------------------------------------------
// The stored list

bool fromJson(QJsonObject const& o, Entry* out, QChar sep)
{
    QString const path = normPath(o.value(QLatin1String("path")).toString(), sep);
    QString const key = o.value(QLatin1String("key")).toString();
    if (path.isEmpty() || !isValidKey(key) || key != keyFor(path, sep))
        return false;
    // A relative program would be started from whatever the current folder is.
    if (!absolutePath(path, sep)) {
        qWarning("games: recent entry %s refused \u2014 its path is not absolute", qUtf8Printable(key));
        return false;
    }
    Entry e;
    e.key = key;
    e.path = path;
    e.exe = o.value(QLatin1String("exe")).toString();
    if (e.exe.isEmpty())
        e.exe = fileNameOf(path, sep);
    e.title = o.value(QLatin1String("title")).toString();
    e.last = o.value(QLatin1String("last")).toString();
    e.launcher.kind = o.value(QLatin1String("launcher")).toString();
    e.launcher.uri = o.value(QLatin1String("uri")).toString();
    e.launcher.bnetExe = o.value(QLatin1String("bnetExe")).toString();
    e.launcher.bnetCode = o.value(QLatin1String("bnetCode")).toString();
    if (!validLauncher(e.launcher, sep)) {
        if (e.launcher.kind != QLatin1String("exe"))
            qWarning("games: stored launcher of %s refused \u2014 started as a program", qUtf8Printable(e.exe));
        e.launcher = Launcher();
    }
    if (out)
        *out = std::move(e);
    return true;
}

QList<Entry> parseList(QByteArray const& json, QChar sep)
{
    QList<Entry> out;
    QJsonParseError error {};
    QJsonDocument const doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    QSet<QString> keys;
    for (QJsonValue const& v : doc.array()) {
        if (out.size() >= kMaxRecent)
            break;
        if (!v.isObject())
            continue;
        Entry e;
        if (!fromJson(v.toObject(), &e, sep) || keys.contains(e.key))
            continue;
        keys.insert(e.key);
        out.append(std::move(e));
    }
    return out;
}

QJsonObject toJson(Entry const& e)
{
    QJsonObject o;
    o.insert(QLatin1String("key"), e.key);
    o.insert(QLatin1String("exe"), e.exe);
    o.insert(QLatin1String("path"), e.path);
    o.insert(QLatin1String("title"), e.title);
    o.insert(QLatin1String("last"), e.last);
    o.insert(QLatin1String("launcher"), e.launcher.kind);
    if (!e.launcher.uri.isEmpty())
        o.insert(QLatin1String("uri"), e.launcher.uri);
    if (!e.launcher.bnetExe.isEmpty()) {
        o.insert(QLatin1String("bnetExe"), e.launcher.bnetExe);
        o.insert(QLatin1String("bnetCode"), e.launcher.bnetCode);
    }
    return o;
}

QByteArray serializeList(QList<Entry> const& entries)
{
    QJsonArray array;
    for (Entry const& e : entries)
        array.append(toJson(e));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Entry makeEntry(QString const& path, QString const& title, QDateTime const& when, DetectEnv const& env, QChar sep)
{
    Entry e;
    e.path = normPath(path, sep);
    e.key = keyFor(e.path, sep);
    e.exe = fileNameOf(e.path, sep);
    e.title = title.trimmed();
    if (e.title.isEmpty()) {
        qsizetype const dot = e.exe.lastIndexOf(QLatin1Char('.'));
        e.title = dot > 0 ? e.exe.left(dot) : e.exe;
    }
    e.last = when.toUTC().toString(Qt::ISODate);

    if (detectSteam(e.path, &e.launcher, sep))
        return e;
    if (detectEpic(e.path, env.epicManifests, &e.launcher, sep))
        return e;
    QString const code = battleNetCode(e.exe.toLower());
    if (!code.isEmpty()) {
        for (QString const& candidate : env.bnetExes) {
            if (QFileInfo(candidate).isFile()) {
                e.launcher.kind = QStringLiteral("battlenet");
                e.launcher.bnetExe = normPath(candidate, sep);
                e.launcher.bnetCode = code;
                return e;
            }
        }
    }
    return e;
}

QJsonObject recentAck(QList<Entry> const& entries, QSet<QString> const& running)
{
    QJsonArray items;
    for (Entry const& e : entries) {
        if (items.size() >= kMaxRecent)
            break;
        QJsonObject o;
        o.insert(QLatin1String("key"), e.key);
        o.insert(QLatin1String("title"), cutUnits(e.title, 64));
        o.insert(QLatin1String("exe"), cutUnits(e.exe, 40));
        o.insert(QLatin1String("last"), e.last.left(32));
        o.insert(QLatin1String("running"), running.contains(e.key));
        o.insert(QLatin1String("launcher"), e.launcher.kind);
        items.append(o);
    }
    QJsonObject result;
    result.insert(QLatin1String("items"), items);
    while (!items.isEmpty() && QJsonDocument(result).toJson(QJsonDocument::Compact).size() > 12240) {
        items.removeLast();
        result.insert(QLatin1String("items"), items);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Launcher recognition

QString vdfValue(QString const& text, QString const& key)
{
    QRegularExpression const re(QLatin1Char('"') + QRegularExpression::escape(key)
                                    + QStringLiteral("\"\\s+\"((?:[^\"\\\\]|\\\\.)*)\""),
                                QRegularExpression::CaseInsensitiveOption
                                    | QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch const m = re.match(text);
    if (!m.hasMatch())
        return QString();
    QString value = m.captured(1);
    value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    value.replace(QLatin1String("\\\""), QLatin1String("\""));
    if (value.isNull())
        value = QStringLiteral("");
    return value;
}

bool detectSteam(QString const& exePath, Launcher* out, QChar sep)
{
    QString const path = normPath(exePath, sep);
    QString const marker = sep + QStringLiteral("steamapps") + sep + QStringLiteral("common") + sep;
    qsizetype const at = path.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at <= 0)
        return false;
    QString const rest = path.mid(at + marker.size());
    QString const folder = rest.left(rest.indexOf(sep));
    if (folder.isEmpty())
        return false;
    // The library's manifests folder, written as the path writes it (the
    // same folder where letter case does not matter).
    QString const library = path.left(at + 1 + 9);
    for (QString const& file : manifestFiles(library, QStringLiteral("appmanifest_*.acf"))) {
        QByteArray bytes;
        if (!readManifest(file, &bytes))
            continue;
        QString const text = QString::fromUtf8(bytes);
        if (vdfValue(text, QStringLiteral("installdir")).compare(folder, Qt::CaseInsensitive) != 0)
            continue;
        QString const appId = vdfValue(text, QStringLiteral("appid"));
        if (!matchesWhole(digitsPattern(), appId))
            continue;
        if (out) {
            *out = Launcher();
            out->kind = QStringLiteral("steam");
            out->uri = QStringLiteral("steam://rungameid/") + appId;
        }
        return true;
    }
    return false;
}

bool parseEpicItem(QByteArray const& json, EpicItem* out)
{
    QJsonParseError error {};
    QJsonDocument const doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    QJsonObject const o = doc.object();
    EpicItem item;
    item.installLocation = o.value(QLatin1String("InstallLocation")).toString();
    item.catalogNamespace = o.value(QLatin1String("CatalogNamespace")).toString();
    item.catalogItemId = o.value(QLatin1String("CatalogItemId")).toString();
    item.appName = o.value(QLatin1String("AppName")).toString();
    if (item.installLocation.isEmpty() || !safeToken(item.catalogNamespace) || !safeToken(item.catalogItemId)
        || !safeToken(item.appName))
        return false;
    if (out)
        *out = std::move(item);
    return true;
}

QString epicUri(EpicItem const& item)
{
    return QStringLiteral("com.epicgames.launcher://apps/") + item.catalogNamespace + QStringLiteral("%3A")
        + item.catalogItemId + QStringLiteral("%3A") + item.appName + QStringLiteral("?action=launch&silent=true");
}

bool detectEpic(QString const& exePath, QString const& manifestsDir, Launcher* out, QChar sep)
{
    if (manifestsDir.isEmpty())
        return false;
    QString const path = normPath(exePath, sep);
    EpicItem best;
    qsizetype bestLength = -1;
    for (QString const& file : manifestFiles(manifestsDir, QStringLiteral("*.item"))) {
        QByteArray bytes;
        EpicItem item;
        if (!readManifest(file, &bytes) || !parseEpicItem(bytes, &item))
            continue;
        QString location = normPath(item.installLocation, sep);
        while (location.endsWith(sep))
            location.chop(1);
        // A location that is only the root would claim every program.
        if (location.isEmpty())
            continue;
        if (location.size() > bestLength && path.startsWith(location + sep, Qt::CaseInsensitive)) {
            best = item;
            bestLength = location.size();
        }
    }
    if (bestLength < 0)
        return false;
    if (out) {
        *out = Launcher();
        out->kind = QStringLiteral("epic");
        out->uri = epicUri(best);
    }
    return true;
}

bool validLauncher(Launcher const& launcher, QChar sep)
{
    if (launcher.kind == QLatin1String("exe"))
        return true;
    if (launcher.kind == QLatin1String("steam"))
        return matchesWhole(steamPattern(), launcher.uri);
    if (launcher.kind == QLatin1String("epic"))
        return matchesWhole(epicPattern(), launcher.uri);
    if (launcher.kind == QLatin1String("battlenet")) {
        return absolutePath(launcher.bnetExe, sep)
            && fileNameOf(launcher.bnetExe, sep).compare(QLatin1String("Battle.net.exe"), Qt::CaseInsensitive) == 0
            && matchesWhole(codePattern(), launcher.bnetCode);
    }
    return false;
}

DetectEnv systemDetectEnv()
{
    DetectEnv env;
#ifdef Q_OS_WIN
    QString const sep = QStringLiteral("\\");
    QString const programData = qEnvironmentVariableIsSet("ProgramData") ? qEnvironmentVariable("ProgramData")
                                                                          : QStringLiteral("C:\\ProgramData");
    bool const manifests = true;
#else
    // No default folder here: without ProgramData there is no Epic Games
    // launcher to ask.
    QString const sep = QStringLiteral("/");
    QString const programData = qEnvironmentVariable("ProgramData");
    bool const manifests = !programData.isEmpty();
#endif
    if (manifests) {
        env.epicManifests = programData + sep + QStringLiteral("Epic") + sep + QStringLiteral("EpicGamesLauncher")
            + sep + QStringLiteral("Data") + sep + QStringLiteral("Manifests");
    }
    for (char const* name : {"ProgramFiles(x86)", "ProgramFiles"}) {
        QString const folder = qEnvironmentVariable(name);
        if (!folder.isEmpty())
            env.bnetExes.append(folder + sep + QStringLiteral("Battle.net") + sep + QStringLiteral("Battle.net.exe"));
    }
    return env;
}

} // namespace launch
