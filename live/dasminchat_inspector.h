// The tests' view into DasminLiveChat: its API base, its timer and the
// delays of its YouTube part, which the tests scale down, and the server
// and reconnect delay of its Twitch part.
#pragma once

#include "live/dasminchat.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

class DasminLiveChatInspector {
public:
    explicit DasminLiveChatInspector(DasminLiveChat& chat) : m_chat(chat) {}

    QString youtubeBase() const { return m_chat.m_ytBase; }
    // The retry after a network failure, the retry while waiting for a live
    // broadcast (and after a refused token or an ended chat), the shortest
    // time between polls and the transfer time-out of a request.
    void setDelays(int networkRetryMs, int waitRetryMs, int pollFloorMs, int transferTimeoutMs)
    {
        m_chat.m_networkRetryMs = networkRetryMs;
        m_chat.m_waitRetryMs = waitRetryMs;
        m_chat.m_pollFloorMs = pollFloorMs;
        m_chat.m_transferTimeoutMs = transferTimeoutMs;
    }
    bool timerActive() const { return m_chat.ytTimer.isActive(); }
    int timerInterval() const { return m_chat.ytTimer.interval(); }
    // Requests sent whose replies were not handled yet.
    int pendingReplies() const { return int(m_chat.m_net->findChildren<QNetworkReply*>().size()); }
    qint32 generation() const { return m_chat.generation; }
    int seenIds() const { return int(m_chat.ytSeenIds.size()); }
    void addMessage(QString const& platform, QString const& author, QString const& color, QString const& text,
                    QString const& badge, QString const& avatar)
    {
        m_chat.addMessage(platform, author, color, text, badge, avatar);
    }
    void setYtStatus(QString const& text) { m_chat.setYtStatus(text); }
    void setTwStatus(QString const& text) { m_chat.setTwStatus(text); }
    QString targetName() const { return m_chat.targetName(); }
    // Where the Twitch part connects, and its reconnect delay.
    void setTwitchServer(QString const& host, quint16 port)
    {
        m_chat.m_twHost = host;
        m_chat.m_twPort = port;
    }
    void setTwitchReconnectMs(int ms) { m_chat.twReconnectTimer.setInterval(ms); }
    bool twitchReconnectPending() const { return m_chat.twReconnectTimer.isActive(); }
    // Bytes received that wait for their line's end.
    qsizetype twitchBuffered() const { return m_chat.twBuffer.size(); }

private:
    DasminLiveChat& m_chat;
};
