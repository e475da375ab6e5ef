// The phone's WebRTC sessions as the Deck server sees them: the live
// preview (DeckRtc), the gallery file share (DeckFileRtc) and the phone
// camera, screen and microphone sessions (DeckCamRtc, one object each). The
// PC always offers: `start` sets the session up and sends the offer through
// the server's sendTo; the phone's answer and candidates follow. Every call
// comes on the GUI thread; `stop` and `state` act only for the client that
// holds the session.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <string>

namespace deck {

// A preview preset ("720p30", "1080p60").
struct RtcQuality {
    QString name;
    qint32 height = 0;
    qint32 fps = 0;
    qint32 kbps = 0;
};

// A phone camera or screen preset ("720p30", "1080p30", "720p60",
// "1080p60"), or the microphone's fixed "voice".
struct CamQuality {
    QString name;
    qint32 height = 0;
    qint32 fps = 0;
    qint32 kbps = 0;
};

// What the phone camera reports of itself.
struct CamState {
    QString facing; // "back" or "front"
    bool mic = false;
    bool torch = false;
};

// The preview preset "q" names: missing or null is 720p30; false for any
// other value.
bool rtcQuality(QJsonValue const& q, RtcQuality* out);
// The camera preset "q" names, the same way.
bool camQuality(QJsonValue const& q, CamQuality* out);
// The microphone session's fixed preset.
CamQuality voiceQuality();
// The "ice" of an offer: empty for an empty TURN object, else one server
// with its "urls", "username" and "credential" (null where the record has
// none).
QJsonArray iceServers(QJsonObject const& turn);
// An SDP from a phone: a string of 1 to 12288 characters beginning "v=0".
bool validSdp(QJsonValue const& sdp);
// A trickled candidate: "c" a string of at most 512 characters, empty or
// beginning "candidate:" or "a=candidate:"; "mid" a string of at most 32,
// missing or null; neither holds CR or LF.
bool validCandidate(QJsonValue const& c, QJsonValue const& mid);
// A local candidate line ("candidate:…", without "a=") that may go to a
// phone: at least five fields, and a connection address that is not
// link-local (169.254.x.x, fe80::).
bool sendableCandidate(std::string const& line);
// A "cam-state" frame: "facing" "back" or "front", "mic" a bool, "torch" a
// bool or missing (off). False, with `out` untouched, otherwise.
bool parseCamState(QJsonObject const& msg, CamState* out);

} // namespace deck

class DeckRtc {
public:
    virtual ~DeckRtc() = default;
    // Begins a preview for the client; the empty text once the offer is on
    // its way, else an error code.
    virtual QString start(quint64 clientId, QString const& deviceName, deck::RtcQuality const& quality,
                          QJsonObject const& turn) = 0;
    virtual void answer(quint64 clientId, QString const& sdp) = 0;
    virtual void candidate(quint64 clientId, QString const& candidate, QString const& mid) = 0;
    virtual void stop(quint64 clientId, char const* reason) = 0;
    virtual bool active(quint64 clientId) const
    {
        Q_UNUSED(clientId);
        return false;
    }

protected:
    DeckRtc() = default;
    DeckRtc(DeckRtc const&) = default;
    DeckRtc& operator=(DeckRtc const&) = default;
};

class DeckFileRtc {
public:
    virtual ~DeckFileRtc() = default;
    // Begins sharing the file at `path` with the client.
    virtual QString start(quint64 clientId, QString const& deviceName, QString const& path,
                          QJsonObject const& turn) = 0;
    virtual void answer(quint64 clientId, QString const& sdp) = 0;
    virtual void candidate(quint64 clientId, QString const& candidate, QString const& mid) = 0;
    virtual void stop(quint64 clientId, char const* reason) = 0;

protected:
    DeckFileRtc() = default;
    DeckFileRtc(DeckFileRtc const&) = default;
    DeckFileRtc& operator=(DeckFileRtc const&) = default;
};

class DeckCamRtc {
public:
    virtual ~DeckCamRtc() = default;
    // Begins receiving the phone's stream; "busy" while another client
    // holds the one slot.
    virtual QString start(quint64 clientId, QString const& deviceName, deck::CamQuality const& quality, bool mic,
                          QJsonObject const& turn) = 0;
    virtual void answer(quint64 clientId, QString const& sdp) = 0;
    virtual void candidate(quint64 clientId, QString const& candidate, QString const& mid) = 0;
    virtual void stop(quint64 clientId, char const* reason) = 0;
    virtual void state(quint64 clientId, deck::CamState const& state) = 0;
    // The client holding the slot; 0 when it is free.
    virtual quint64 busyClient() const = 0;

protected:
    DeckCamRtc() = default;
    DeckCamRtc(DeckCamRtc const&) = default;
    DeckCamRtc& operator=(DeckCamRtc const&) = default;
};
