// The tests' view into DasminLiveChat: its API base, its timer and the
// delays of its YouTube part, which the tests scale down.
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

private:
    DasminLiveChat& m_chat;
};
