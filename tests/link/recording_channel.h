// A friend's data channel that writes down every text it is sent, for
// tests that put friends into the Link's map without a network: what was
// sent, in order, as (friend id, channel, message).
#pragma once

#include "rtc/rtc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

namespace korvel::test {

// Everything sent to the friends, in order: (friend id, channel, message).
struct Sent {
    QString peer;
    QString channel;
    QJsonObject message;
};

class RecordingChannel : public rtc::DataChannel {
public:
    RecordingChannel(QString peer, std::string label, std::vector<Sent>* sent)
        : m_peer(std::move(peer)), m_label(std::move(label)), m_sent(sent)
    {
    }
    std::string label() const override { return m_label; }
    bool send(std::string const& text, std::string* = nullptr) override
    {
        m_sent->push_back({m_peer, QString::fromStdString(m_label),
                           QJsonDocument::fromJson(QByteArray::fromStdString(text)).object()});
        return true;
    }
    bool send(std::uint8_t const*, std::size_t, std::string* = nullptr) override { return true; }
    bool isOpen() const override { return open; }
    void close() override { open = false; }
    std::size_t bufferedAmount() const override { return 0; }
    void setBufferedAmountLowThreshold(std::size_t) override {}
    std::size_t maxMessageSize() const override { return 65536; }
    void onOpen(std::function<void()>) override {}
    void onClosed(std::function<void()>) override {}
    void onText(std::function<void(std::string)>) override {}
    void onBinary(std::function<void(std::vector<std::uint8_t>)>) override {}
    void onBufferedAmountLow(std::function<void()>) override {}

    bool open = true;

private:
    QString m_peer;
    std::string m_label;
    std::vector<Sent>* m_sent;
};

} // namespace korvel::test
