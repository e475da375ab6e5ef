// DasminDiscord: the user's activity in the Discord desktop client on the
// same machine, over Discord's local RPC pipe. Driven by its owner: made for
// one application id, switched on and off, and handed the activity to show
// (an empty object clears it). While on it looks for the client on pipes 0
// to 9 in turn, pausing 15 s after each pass and after every disconnection,
// and never gives up.
//
// A frame on the pipe: opcode (signed 32-bit, little-endian), payload length
// (unsigned 32-bit, little-endian), then the payload, one JSON object as
// compact UTF-8 text. Sent: the handshake (opcode 0) once per connection and
// SET_ACTIVITY commands (opcode 1), an unchanged activity never twice on one
// connection. Read: "READY" and "ERROR" events and close frames (opcode 2);
// a frame announcing more than 1 MiB ends the connection.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QLocalSocket;
class DasminDiscordInspector;

// "dasmin.discord", every level from debug up.
QLoggingCategory const& dasminDiscordLog();

class DasminDiscord : public QObject {
    Q_OBJECT

public:
    DasminDiscord(QString const& applicationId, QObject* parent = nullptr);
    // Ends the connection without clearing the presence.
    ~DasminDiscord() override;

    // On: looks for the client from pipe 0 (with an empty id nothing opens).
    // Off: clears the presence when connected, then closes the pipe.
    void setEnabled(bool on);
    // Kept, and sent at once when connected (else after the next "READY").
    void setActivity(QJsonObject const& activity);

private:
    friend class DasminDiscordInspector;

    void tryConnect();
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void onPipeError();
    void sendFrame(int opcode, QJsonObject const& payload);
    void flush();
    QJsonObject activityCommand(bool withActivity) const;
    // Detaches the pipe's notifications from this object, aborts it and
    // schedules its deletion.
    void dropPipe();

    QString m_applicationId;
    QPointer<QLocalSocket> m_pipe;
    QTimer m_retry;
    int m_pipeNumber = 0;
    bool m_enabled = false;
    bool m_ready = false;
    bool m_opened = false; // the current pipe connected
    bool m_warned = false;
    QJsonObject m_activity;
    QByteArray m_lastSent;
    QByteArray m_buffer;

    int m_pauseMs = 15000;
    std::function<void(int)> m_tried; // each pipe number tried (tests)
};
