// DasminLiveChat: the message list, the status line, the sources, starting
// and stopping.
#include "live/dasminchat.h"

#include "accounts/googlebase.h"

#include <QColor>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>

Q_LOGGING_CATEGORY(dasminChat, "dasmin.chat", QtInfoMsg)

namespace {

constexpr int kMaxMessages = 60;

QString const kYoutubeKey = QStringLiteral("chat/youtube");

// A parsable colour as #rrggbb, lightened to HSL lightness 0.66 (hue and
// saturation kept) when darker than 0.6; any other text unchanged.
QString authorColour(QString const& text)
{
    QColor colour(text);
    if (!colour.isValid())
        return text;
    if (colour.lightnessF() < 0.6) {
        float const hue = colour.hslHueF() < 0 ? 0.0f : colour.hslHueF();
        colour = QColor::fromHslF(hue, colour.hslSaturationF(), 0.66f, 1.0f);
    }
    return colour.name(QColor::HexRgb);
}

} // namespace

DasminLiveChat::DasminLiveChat(QObject* parent, SettingsProvider settings)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_net(std::make_unique<QNetworkAccessManager>())
{
    // A redirect is an answer like any other: following one would carry the
    // API key or the access token to another address.
    m_net->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QString const base = korvel::accounts::googleBase();
    m_ytBase = (base.isEmpty() ? QStringLiteral("https://www.googleapis.com") : base) + QStringLiteral("/youtube/v3/");
    ytTimer.setSingleShot(true);
    twReconnectTimer.setSingleShot(true);
    twReconnectTimer.setInterval(5000);
    connect(&twReconnectTimer, &QTimer::timeout, this, [this] {
        if (m_running)
            twConnect();
    });
    connect(&twSocket, &QSslSocket::encrypted, this, &DasminLiveChat::twEncrypted);
    connect(&twSocket, &QSslSocket::readyRead, this, &DasminLiveChat::twReadyRead);
    connect(&twSocket, &QSslSocket::disconnected, this, &DasminLiveChat::twDisconnected);
    connect(&twSocket, &QSslSocket::errorOccurred, this, &DasminLiveChat::twError);
}

DasminLiveChat::~DasminLiveChat()
{
    stop();
    m_net.reset();
}

// ---------------------------------------------------------------------------
// Messages and status

void DasminLiveChat::addMessage(QString const& platform, QString const& author, QString const& color,
                                QString const& text, QString const& badge, QString const& avatar)
{
    if (text.trimmed().isEmpty())
        return;
    QVariantMap message {
        {QStringLiteral("platform"), platform},
        {QStringLiteral("author"), author},
        {QStringLiteral("color"), authorColour(color)},
        {QStringLiteral("text"), text},
        {QStringLiteral("badge"), badge},
    };
    if (avatar.startsWith(QLatin1String("https://")))
        message.insert(QStringLiteral("avatar"), avatar);
    m_messages.append(message);
    while (m_messages.size() > kMaxMessages)
        m_messages.removeFirst();
    emit messagesChanged();
}

void DasminLiveChat::addExternal(QString const& platform, QString const& author, QString const& color,
                                 QString const& text, QString const& avatar)
{
    addMessage(platform, author, color, text, QString(), QString());
    if (avatar.isEmpty() || m_messages.isEmpty())
        return;
    QVariantMap newest = m_messages.last().toMap();
    if (newest.value(QStringLiteral("text")).toString() != text)
        return;
    newest.insert(QStringLiteral("avatar"), avatar);
    m_messages.last() = newest;
    emit messagesChanged();
}

void DasminLiveChat::clear()
{
    m_messages.clear();
    emit messagesChanged();
}

void DasminLiveChat::updateStatus()
{
    QStringList parts;
    if (!ytStatus.isEmpty())
        parts.append(ytStatus);
    if (!twStatus.isEmpty())
        parts.append(twStatus);
    QString const line = parts.join(QStringLiteral(" \u00b7 "));
    if (line == m_status)
        return;
    m_status = line;
    emit statusChanged();
}

void DasminLiveChat::setYtStatus(QString const& text)
{
    ytStatus = text;
    updateStatus();
}

void DasminLiveChat::setTwStatus(QString const& text)
{
    twStatus = text;
    updateStatus();
}

// ---------------------------------------------------------------------------
// Sources

QString DasminLiveChat::youtubeSource() const
{
    return settingsAvailable() ? QSettings().value(kYoutubeKey, QString()).toString() : QString();
}

void DasminLiveChat::setYoutubeSource(QString const& source)
{
    if (!settingsAvailable())
        return;
    QString const value = source.trimmed();
    QSettings s;
    if (value == s.value(kYoutubeKey, QString()).toString())
        return;
    s.setValue(kYoutubeKey, value);
    emit sourcesChanged();
}

// ---------------------------------------------------------------------------
// Running

void DasminLiveChat::start()
{
    if (m_running)
        stop();
    ++generation;
    m_running = true;
    emit runningChanged();
    // The new parts show with the next status change.
    ytStatus.clear();
    twStatus.clear();

    QString const source = youtubeSource();
    twChannel = twitchChannel();
    if (!twChannel.isEmpty() && !isTwitchChannelName(twChannel)) {
        // Written past the setter (an older version, or by hand): never
        // joined, it could carry IRC commands of its own.
        qCWarning(dasminChat) << "chat: the stored Twitch channel is no channel name; not joined";
        twChannel.clear();
    }

    bool const account = accountReady && accountReady();
    if (account || !ownChatId.isEmpty() || !source.isEmpty())
        ytBegin();
    else if (twChannel.isEmpty())
        setYtStatus(tr("Add a YouTube channel or Twitch channel in Settings \u203a Live chat."));

    if (!twChannel.isEmpty())
        twConnect();

    char const* youtube = !source.isEmpty() ? "source" : (account || !ownChatId.isEmpty()) ? "account" : "off";
    qCInfo(dasminChat).noquote() << "chat start: youtube" << youtube << "twitch" << twChannel;
}

void DasminLiveChat::stop()
{
    ++generation;
    ytTimer.stop();
    twReconnectTimer.stop();
    disconnect(&ytTimer, &QTimer::timeout, nullptr, nullptr);
    if (m_running) {
        m_running = false;
        emit runningChanged();
    }
    if (twSocket.state() != QAbstractSocket::UnconnectedState)
        twSocket.abort();
    ytApiKey.fill(QChar(0));
    ytApiKey.clear();
    ytChatId.clear();
    ytPageToken.clear();
}

void DasminLiveChat::useYoutubeLiveChat(QString const& liveChatId)
{
    if (liveChatId == ownChatId)
        return;
    ownChatId = liveChatId;
    qCInfo(dasminChat) << "youtube chat: own broadcast" << (liveChatId.isEmpty() ? "cleared" : "set");
    if (m_running)
        start();
}
