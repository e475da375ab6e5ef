// DasminLiveChat, the Twitch part: reads the public chat of one channel
// without an account, over IRC with TLS: an anonymous login, the JOIN, and
// every PRIVMSG line turned into a chat message; it never sends chat. A
// lost connection is tried again 5 s later for as long as the reader runs.
#include "live/dasminchat.h"

#include <QRandomGenerator>
#include <QSettings>

namespace {

QString const kTwitchKey = QStringLiteral("chat/twitch");
QString const kPassKey = QStringLiteral("chat/twitch_pass");
// The password of Twitch's anonymous ("justinfan") login.
QString const kDefaultPass = QStringLiteral("KLAVRENTOD");

// Twitch's published names: the message-tags capability and the server
// name a PONG carries.
QByteArray const kTagsCapability = QByteArrayLiteral("twitch.tv/tags");
QByteArray const kPong = QByteArrayLiteral("PONG :tmi.twitch.tv\r\n");

// A line the server keeps sending without its CR LF ends the connection.
constexpr qsizetype kMaxLine = 16 * 1024;

// Authors without a colour of their own.
char const* const palette[8] = {"#ff6b6b", "#4dabf7", "#69db7c", "#ffd43b",
                                "#da77f2", "#ff922b", "#38d9a9", "#f783ac"};

QString badgeOf(QString const& badges)
{
    if (badges.contains(QLatin1String("broadcaster")))
        return QStringLiteral("owner");
    if (badges.contains(QLatin1String("moderator")))
        return QStringLiteral("mod");
    if (badges.contains(QLatin1String("subscriber")))
        return QStringLiteral("member");
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------
// The channel

bool DasminLiveChat::isTwitchChannelName(QString const& name)
{
    static QRegularExpression const re(QStringLiteral("^[a-z0-9_]{1,25}$"));
    return re.match(name).hasMatch();
}

QString DasminLiveChat::fallbackColor(QString const& author)
{
    return QString::fromLatin1(palette[qHash(author, 0) & 7]);
}

QString DasminLiveChat::twitchChannel() const
{
    return settingsAvailable() ? QSettings().value(kTwitchKey, QString()).toString() : QString();
}

void DasminLiveChat::setTwitchChannel(QString const& channel)
{
    bool const available = settingsAvailable();
    // A channel page address, a "#name" and a bare name all become the bare
    // lower-case name.
    static QRegularExpression const page(QStringLiteral("^(https?://)?(www\\.)?twitch\\.tv/"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString value = channel.trimmed();
    value.remove(page);
    value.remove(QLatin1Char('#'));
    qsizetype const slash = value.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        value.truncate(slash);
    value = value.toLower();
    // Only a channel name is kept: anything else (spaces, line breaks that
    // would end the JOIN and start commands of their own) is refused.
    if (!available || (!value.isEmpty() && !isTwitchChannelName(value)))
        return;
    QSettings s;
    if (value == s.value(kTwitchKey, QString()).toString())
        return;
    s.setValue(kTwitchKey, value);
    emit sourcesChanged();
}

// ---------------------------------------------------------------------------
// The connection

void DasminLiveChat::twConnect()
{
    if (twChannel.isEmpty())
        return;
    if (twSocket.state() != QAbstractSocket::UnconnectedState)
        twSocket.abort();
    twBuffer.clear();
    twEncryptedOnce = false;
    setTwStatus(QStringLiteral("Twitch: connecting\u2026"));
    twSocket.connectToHostEncrypted(m_twHost, m_twPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void DasminLiveChat::twEncrypted()
{
    if (!m_running)
        return;
    twEncryptedOnce = true;
    // 10000 to 99998, a new one for every connection.
    quint64 const r = QRandomGenerator::global()->generate();
    int const nick = 10000 + int((r * 89999) >> 32);
    QByteArray const pass = QSettings().value(kPassKey, kDefaultPass).toString().toUtf8();
    QByteArray login;
    login += "CAP REQ :" + kTagsCapability + "\r\n";
    login += "PASS " + pass + "\r\n";
    login += "NICK justinfan" + QByteArray::number(nick) + "\r\n";
    login += "JOIN #" + twChannel.toUtf8() + "\r\n";
    twSocket.write(login);
    setTwStatus(QStringLiteral("Twitch: #%1").arg(twChannel));
}

void DasminLiveChat::twReadyRead()
{
    QByteArray const bytes = twSocket.readAll();
    if (!m_running)
        return;
    twBuffer.append(bytes);
    qsizetype from = 0;
    for (;;) {
        qsizetype const end = twBuffer.indexOf("\r\n", from);
        if (end < 0)
            break;
        twLine(twBuffer.mid(from, end - from));
        from = end + 2;
        // A line may have stopped the reader.
        if (!m_running)
            return;
    }
    twBuffer.remove(0, from);
    if (twBuffer.size() > kMaxLine) {
        qCWarning(dasminChat) << "twitch: a line of more than" << kMaxLine << "bytes; connection closed";
        twBuffer.clear();
        twSocket.abort();
        twRetry(QStringLiteral("Twitch: reconnecting\u2026"));
    }
}

void DasminLiveChat::twDisconnected()
{
    if (!m_running || twChannel.isEmpty())
        return;
    // A connection that never got through TLS failed to connect, whether
    // its error or its close comes last.
    twRetry(twEncryptedOnce ? QStringLiteral("Twitch: reconnecting\u2026")
                            : QStringLiteral("Twitch: can't connect \u2014 retrying"));
}

void DasminLiveChat::twError()
{
    qCWarning(dasminChat).noquote() << "twitch socket error:" << twSocket.errorString();
    if (!m_running || twChannel.isEmpty())
        return;
    twRetry(QStringLiteral("Twitch: can't connect \u2014 retrying"));
}

void DasminLiveChat::twRetry(QString const& status)
{
    setTwStatus(status);
    twReconnectTimer.start();
}

// ---------------------------------------------------------------------------
// Lines

void DasminLiveChat::twLine(QByteArray const& bytes)
{
    QString const line = QString::fromUtf8(bytes);
    if (line.startsWith(QLatin1String("PING"))) {
        twSocket.write(kPong);
        return;
    }
    QLatin1String const privmsg(" PRIVMSG #");
    if (!line.contains(privmsg))
        return;

    QString tags;
    QString rest = line;
    if (line.startsWith(QLatin1Char('@'))) {
        qsizetype const space = line.indexOf(QLatin1Char(' '));
        tags = line.mid(1, space - 1);
        rest = line.mid(space + 1);
    }
    qsizetype const command = rest.indexOf(privmsg);
    if (command < 0)
        return;
    qsizetype const colon = rest.indexOf(QLatin1String(" :"), command + privmsg.size());
    if (colon < 0)
        return;
    QString text = rest.mid(colon + 2);
    QString const action = QStringLiteral("\u0001ACTION ");
    if (text.startsWith(action)) {
        text.remove(0, action.size());
        if (text.endsWith(QChar(1)))
            text.chop(1);
    }

    qsizetype const bang = rest.indexOf(QLatin1Char('!'));
    QString author = bang >= 0 ? rest.mid(1, bang - 1) : rest.mid(1);
    QString colour;
    QString badge;
    for (QString const& tag : tags.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        qsizetype const eq = tag.indexOf(QLatin1Char('='));
        QString const key = eq >= 0 ? tag.left(eq) : tag;
        QString const value = eq >= 0 ? tag.mid(eq + 1) : QString();
        if (key == QLatin1String("display-name")) {
            if (!value.isEmpty())
                author = value;
        } else if (key == QLatin1String("color")) {
            if (!value.isEmpty())
                colour = value;
        } else if (key == QLatin1String("badges")) {
            badge = badgeOf(value);
        }
    }
    if (colour.isEmpty())
        colour = fallbackColor(author);
    addMessage(QStringLiteral("twitch"), author, colour, text, badge, QString());
}
