// DasminLink: the host side of a friends room. Switched on, it logs in to
// the Link's rendezvous service with this PC's host key over a secure
// WebSocket, receives a room with its invitation (link, QR picture, copied
// to the clipboard) and answers the service's requests. One instance exists,
// made by the controller and handed to the QML as `app.link`; it lives on
// the GUI thread.
//
// Every callback of the WebRTC library reaches the object through a poster
// (link/dasminlink_p.h) that drops the call once the object is gone or a
// start() or stop() came in between.
#pragma once

#include <QLoggingCategory>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class DasminRecorder;
struct DasminRecConfig;
class QJsonObject;
class QQuickImageProvider;
class LinkPoster;
namespace dasminlink {
struct PadRecord;
struct KbmRecord;
} // namespace dasminlink
class StreamSession;
class LinkVideoTap;

// "dasmin.link": info, warnings and criticals on, debug off.
QLoggingCategory const& dasminLink();

class DasminLink : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString room READ room NOTIFY changed)
    Q_PROPERTY(QString inviteUrl READ inviteUrl NOTIFY changed)
    Q_PROPERTY(QString inviteQr READ inviteQr NOTIFY changed)
    Q_PROPERTY(int friendCount READ friendCount NOTIFY changed)
    Q_PROPERTY(bool viewRequest READ viewRequest NOTIFY changed)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(int stageViewers READ stageViewers NOTIFY changed)
    Q_PROPERTY(int stageMax READ stageMax NOTIFY changed)
    Q_PROPERTY(QString stageState READ stageState NOTIFY changed)
    Q_PROPERTY(QString controllerPeer READ controllerPeer NOTIFY changed)
    Q_PROPERTY(QVariantList friends READ friends NOTIFY changed)
    Q_PROPERTY(QVariantMap pad READ pad NOTIFY padChanged)
    Q_PROPERTY(QVariantMap levels READ levels NOTIFY levelsChanged)
    Q_PROPERTY(QVariantMap net READ net NOTIFY netChanged)
    Q_PROPERTY(QVariantMap cams READ cams NOTIFY camsChanged)

public:
    // One friend of the room.
    struct Peer;
    // One publishing connection of the Stage broadcast.
    struct StageLeg;

    DasminLink(QObject* parent, DasminRecorder* recorder,
               std::function<bool(DasminRecConfig*, QString*)> recConfig);
    ~DasminLink() override;

    bool available() const;
    bool active() const;
    QString state() const;
    QString room() const;
    QString inviteUrl() const;
    QString inviteQr() const;
    // Friends without the staff flag (Stage viewers count).
    int friendCount() const;
    bool viewRequest() const;
    QString mode() const;
    // Friends with the Stage flag.
    int stageViewers() const;
    int stageMax() const;
    // The Stage broadcast: "off", "connecting", "live" or "error".
    QString stageState() const;
    // The friend holding the game's controller; empty while the host holds
    // it.
    QString controllerPeer() const;
    // One map per friend (staff and Stage viewers included), in id order.
    QVariantList friends() const;
    // The holders' merged pad as the controller card shows it; empty while
    // nobody's pad drives the game.
    QVariantMap pad() const;
    // Friend id -> voice level (0..1) of the friends with a microphone on,
    // published while anyone is audible.
    QVariantMap levels() const;
    // The network statistics of the last second: rates, encoder figures,
    // the history of total rates and one entry per friend; empty while the
    // Link is off.
    QVariantMap net() const;
    // Friend id -> revision of the friend's camera picture, for the
    // pictures of the last 3 s.
    QVariantMap cams() const;

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void copyInvite();
    Q_INVOKABLE void resetInvite();
    Q_INVOKABLE void answerViewRequest(bool allow);
    // The host removes a friend and tells the service to drop it.
    Q_INVOKABLE void kick(QString peer);
    // The friend becomes the only holder of the controller.
    Q_INVOKABLE void giveController(QString peer);
    // The host takes the controller back from everyone and forgets a holder
    // waiting to rejoin.
    Q_INVOKABLE void takeController();
    // Takes the controller from one holder; the others keep playing.
    Q_INVOKABLE void takeControllerFrom(QString peer);
    // Starred friends get the controller without asking and are recognised
    // again in later sessions.
    Q_INVOKABLE void setStarred(QString peer, bool on);
    // The friend's voice is dropped for the whole room while muted.
    Q_INVOKABLE void setMicMuted(QString peer, bool muted);
    // The friend's camera pictures are dropped while blocked.
    Q_INVOKABLE void setCamBlocked(QString peer, bool blocked);

    // The tiers that have an encoder, ascending.
    QList<int> videoTiers() const;
    // The next picture of the tier's encoder is a key frame; nothing
    // without one.
    void requestKeyframe(int tier);
    // Called on the encoder threads with every access unit of every tier;
    // an empty function removes it.
    void setVideoObserver(std::function<void(int tier, const uchar* data, size_t size)> observer);

    // "direct", "stage" or "both"; other texts are ignored. Saved in
    // "dasmin/link_mode" and told to the service while the room is ready.
    void setMode(QString const& mode);
    // Chooses the host key again (used from the next start on); emits
    // nothing.
    void reloadHostKey();
    // A new provider of the friends' camera pictures, sharing the Link's
    // store; the caller owns it (the QML engine, as "linkcam").
    QQuickImageProvider* createCamProvider() const;

public slots:
    // The local session bridge; null clears it and stops the Link.
    void setSession(StreamSession* session);

signals:
    void changed();
    void padChanged();
    void levelsChanged();
    void netChanged();
    void camsChanged();
    // A notice for the user: kind "error", "success" or "info".
    void toast(QString kind, QString title, QString detail);
    void chatMessage(QString author, QString color, QString text, QString avatar);
    // Queued, after the handling of the friend's message.
    void reaction(QString name, QString color, QString kind, int count);

private:
    struct Impl;
    friend class DasminLinkInspector;
    friend class LinkPoster;

    void setState(QString const& state);
    void setInvite(QString const& room, QString const& link);
    void connectSignal();
    // Serialises at once; the text goes out later on the GUI thread, only
    // while the socket is connected.
    void sendSignal(class QJsonObject const& object);
    void onSignalConnected();
    void onSignalDisconnected();
    void onSignalMessage(QString const& text);
    void onRoom(QJsonObject const& message);
    void onViewRequest(QJsonObject const& message);
    void onPeerSignal(QJsonObject const& message);
    // A Stage viewer's control message.
    void onRelay(QJsonObject const& message);
    void onServiceError(QJsonObject const& message);
    // Moves every friend out of the map and closes their connections after
    // the lock is released.
    void dropPeers();
    void onJoin(QJsonObject const& message);
    void addPeer(QString const& peer, QString const& name, int tierRequest, int kbps, double pace, bool stage,
                 bool staff);
    // `hold`: the friend left or its connection failed (not kicked), so a
    // holder may come back within 15 s and have the controller again.
    void removePeer(QString const& peer, bool notify, bool hold);
    // The host holds the controller again; `tellHolders` says whether the
    // former holders are told.
    void releaseController(bool tellHolders);
    // A starred friend plays alongside the holder.
    void addCoHolder(QString const& peer);
    // The friend's "control" channel opened: a holder who left and came back
    // in time has the controller again.
    void tryReclaim(QString const& peer);
    // The Stage broadcast over WHIP: started by a room with Stage
    // endpoints, stopped by the Link's stop, a lost rendezvous connection or
    // a room without them, and rebuilt 3 s after a failure.
    void startStage();
    void stopStage();
    std::shared_ptr<StageLeg> makeStageLeg(bool main);
    void postWhip(std::shared_ptr<StageLeg> const& leg);
    void onWhipReply(class QNetworkReply* reply, std::weak_ptr<StageLeg> const& weakLeg, std::uint64_t generation);
    void scheduleStageRetry();
    void onStageRetry();
    void setStageState(QString const& state);
    // A Stage viewer moved to a direct seat with a connection of its own.
    void upgradeStagePeer(QString const& peer);
    // The holders' pad states merged and handed to the session.
    void pushMergedPad();
    // The 100 ms watchdog: stale holders' states go, silent holders leave
    // the pad idle.
    void pollPad();
    // The 50 ms rumble forwarding to the holders.
    void forwardRumble();
    // The rumble sink installed in the session bridge; `context` is the
    // link's Impl.
    static void rumbleSink(void* context, unsigned char large, unsigned char small, bool haptic);
    // The friends' pictures for the staff viewer.
    void shareAvatars(QString const& peer);
    // The friend's WebRTC connection, its tracks and channels and the
    // offer; `pace` above 0 asks for paced sending.
    void setupPeerConnection(std::shared_ptr<Peer> const& peer, double pace);
    void setPeerHeight(QString const& peer, int tier);
    // The "input" channel's messages, on the library's thread of the
    // channel; `reply` sends a text on that channel.
    static void onInputText(LinkPoster const& poster, QString const& peer, QByteArray const& text,
                            std::function<void(QByteArray const&)> const& reply);
    static void onInputPicture(LinkPoster const& poster, QString const& peer, QByteArray const& data);
    // Their posted halves on the GUI thread.
    void onPadInput(dasminlink::PadRecord const& pad);
    void onKbmInput(dasminlink::KbmRecord const& kbm);
    // Whether the friend holds or shares the controller; the caller holds
    // `peersMutex`.
    bool holdsController(QString const& peer) const;
    // One message to one friend: on its open control channel, else through
    // the service for a Stage viewer, else dropped.
    void sendControl(std::shared_ptr<Peer> const& peer, QJsonObject const& message);
    // One message of the friend's control channel (or relayed for a Stage
    // viewer), on the GUI thread.
    void onPeerMessage(QString const& peer, QJsonObject const& message);
    bool ensureVideoTap(int tier);
    void dropUnusedTaps();
    // The sound tap (game to every friend, voice mixes per friend), once.
    void ensureAudioTap();
    // Stops a tap's thread after it left the recorder.
    static void stopTap(std::shared_ptr<LinkVideoTap> const& tap);
    QString findLanAddress() const;
    // Once a second: the statistics map, and every second time the "net"
    // message to the service.
    void updateNet();
    // Every 66 ms: the voice levels and the camera pictures' list.
    void updateLevels();
    // Every 200 ms: the friends' speaking flags.
    void updateSpeaking();

    std::unique_ptr<Impl> d;
};
