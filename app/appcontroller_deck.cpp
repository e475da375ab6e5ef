// AppController: the Deck server, the phone remote's end on this PC. It is
// made before the gallery, given the gallery as its file and command side
// and the live chat's newest messages as its chat push, runs the gallery's
// file server beside it on its port plus one, announces the features the
// program serves to phones, and feeds the tray's Phone section.
#include "app/appcontroller.h"

#include "accounts/accounts.h"
#include "app/deckbridge.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "deck/deckchat.h"
#include "deck/deckfileshare.h"
#include "deck/decklinkside.h"
#include "deck/decklinkvideo.h"
#include "deck/deckpreview.h"
#include "deck/deckserver.h"
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"
#include "games/gamelauncher.h"
#include "inputs/miccapture.h"
#include "live/dasminchat.h"
#include "link/dasminlink.h"
#include "link/linkinput.h"
#include "link/linkpad.h"
#include "live/dasminlive.h"
#include "rtc/rtc.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QTimer>

namespace {

// The Link's encoders as the Deck preview uses them.
class LinkVideoSide : public DeckLinkVideo {
public:
    explicit LinkVideoSide(DasminLink* link)
        : link_(link)
    {
        connect(link, &DasminLink::changed, this, &DeckLinkVideo::changed);
    }
    bool active() const override { return link_ && link_->active(); }
    QList<int> videoTiers() const override { return link_ ? link_->videoTiers() : QList<int>(); }
    void requestKeyframe(int tier) override
    {
        if (link_)
            link_->requestKeyframe(tier);
    }
    void setVideoObserver(Observer observer) override
    {
        if (link_)
            link_->setVideoObserver(std::move(observer));
    }

private:
    QPointer<DasminLink> link_;
};

// A 64x64 PNG as a data URI: of one colour, or of pixels from a linear
// congruential sequence (noise that no compression brings under the
// phones' picture limit).
QString testAvatar(bool noise)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0xe9, 0x54, 0xb5));
    if (noise) {
        quint32 x = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* const line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int col = 0; col < image.width(); ++col) {
                x = x * 1664525u + 1013904223u;
                line[col] = x | 0xff000000u;
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The friends Link as the Deck reads and drives it.
class LinkDeckSide : public DeckLinkSide {
public:
    LinkDeckSide(DasminLink* link, LinkKeyboardMouse* input, LinkVirtualPad* pad)
        : m_link(link)
        , m_input(input)
        , m_pad(pad)
    {
    }

    bool available() const override { return m_link->available(); }
    bool active() const override { return m_link->active(); }
    QString state() const override { return m_link->state(); }
    int friendCount() const override { return m_link->friendCount(); }
    QList<QVariant> friends() const override { return m_link->friends(); }
    QString controllerPeer() const override { return m_link->controllerPeer(); }
    bool viewRequest() const override { return m_link->viewRequest(); }
    QString mode() const override { return m_link->mode(); }
    QString inviteUrl() const override { return m_link->inviteUrl(); }
    void start() override { m_link->start(); }
    void stop() override { m_link->stop(); }
    void setMode(QString const& mode) override { m_link->setMode(mode); }
    void giveController(QString const& peer) override { m_link->giveController(peer); }
    void takeController() override { m_link->takeController(); }
    void kick(QString const& peer) override { m_link->kick(peer); }
    void setMicMuted(QString const& peer, bool on) override { m_link->setMicMuted(peer, on); }
    void setStarred(QString const& peer, bool on) override { m_link->setStarred(peer, on); }
    void answerViewRequest(bool allow) override { m_link->answerViewRequest(allow); }
    void resetInvite() override { m_link->resetInvite(); }

    QMap<QString, QVariant> net() const override { return m_link->net(); }

    bool hasMapper() const override { return m_input != nullptr; }
    bool keepGameInFront() const override { return m_input->keepGameInFront(); }
    bool clipMouse() const override { return m_input->clipMouse(); }
    double mouseScale() const override { return m_input->mouseScale(); }
    void setKeepGameInFront(bool on) override { m_input->setKeepGameInFront(on); }
    void setClipMouse(bool on) override { m_input->setClipMouse(on); }
    void setMouseScale(double scale) override { m_input->setMouseScale(scale); }
    bool hasPad() const override { return m_pad != nullptr; }
    bool padSupported() const override { return m_pad && m_pad->supported(); }
    bool padAvailable() const override { return m_pad && m_pad->available(); }

private:
    DasminLink* m_link;
    LinkKeyboardMouse* m_input;
    LinkVirtualPad* m_pad;
};

// Go Live, its destinations and the connected accounts' live members as the
// Deck reads and drives them.
class GoLiveDeckSide : public DeckLiveSide {
public:
    GoLiveDeckSide(DasminGoLive* live, ConnectedAccounts* accounts)
        : m_live(live)
        , m_accounts(accounts)
    {
    }

    bool live() const override { return m_live->live(); }
    QString state() const override { return m_live->state(); }
    int seconds() const override { return m_live->seconds(); }
    QString summary() const override { return m_live->summary(); }
    int enabledCount() const override { return m_live->enabledCount(); }
    int viewers() const override { return m_accounts ? m_accounts->viewers() : -1; }

    std::vector<deck::DestInfo> destinations() const override
    {
        std::vector<deck::DestInfo> list;
        auto const* const model = qobject_cast<DasminLiveDestinations const*>(m_live->destinationsObject());
        if (!model)
            return list;
        for (DasminLiveDestinations::Row const& row : model->rows()) {
            deck::DestInfo d;
            d.id = row.id;
            d.platform = row.platform;
            d.enabled = row.enabled;
            d.vertical = row.vertical;
            d.status = DasminLiveDestinations::statusWord(row.status);
            d.statusText = row.statusText;
            d.maxHeight = row.maxHeight;
            d.maxFps = row.maxFps;
            d.videoKbps = row.videoKbps;
            d.account = m_accounts && m_accounts->usesAccount(row.id);
            if (d.account) {
                QVariantMap const options = m_accounts->liveOptions(row.id);
                d.channel = m_accounts->channelTitle(options.value(QStringLiteral("channel")).toString());
                d.privacy = options.value(QStringLiteral("privacy")).toString();
            }
            list.push_back(std::move(d));
        }
        return list;
    }
    bool hasDestination(QString const& id) const override { return m_live->destinations()->find(id) != nullptr; }

    bool start() override { return m_live->start(); }
    void stop() override { m_live->stop(); }
    void setDestinationEnabled(QString const& id, bool on) override
    {
        m_live->setDestinationValue(id, QStringLiteral("enabled"), on);
    }

private:
    DasminGoLive* m_live;
    ConnectedAccounts* m_accounts;
};

} // namespace

QObject* AppController::deck() const { return m_deck.get(); }

void AppController::initDeck()
{
    if (m_goLive) {
        m_deckLiveAdapter = std::make_unique<GoLiveDeckSide>(m_goLive.get(), m_accounts.get());
        m_deckLive = m_deckLiveAdapter.get();
    }
    DasminLiveChat* const chat = m_liveChat.get();
    m_deck = std::make_unique<DeckServer>(
        [this] { return deckState(); },
        [this](QString const& action, QJsonObject const& args, QJsonObject* reply) {
            return deckCommand(action, args, reply);
        },
        [chat] { return chat ? deck::chatItems(chat->messages(), youtube_emoji::images()) : QJsonArray(); });
    // The pictures of up to 8 of the Link's friends (never staff); with the
    // test hook two test pictures follow them.
    bool const testPictures = qEnvironmentVariable("KORVEL_TEST_DECK_AVATAR") == QLatin1String("1");
    m_deck->setAvatarProvider([this, testPictures] {
        QList<QPair<QString, QString>> pictures;
        if (m_link) {
            for (QVariant const& entry : m_link->friends()) {
                QVariantMap const map = entry.toMap();
                if (map.value(QStringLiteral("staff")).toBool())
                    continue;
                if (pictures.size() == 8)
                    break;
                pictures << qMakePair(map.value(QStringLiteral("peer")).toString(),
                                      map.value(QStringLiteral("avatar")).toString());
            }
        }
        if (testPictures) {
            static QString const small = testAvatar(false);
            static QString const big = testAvatar(true);
            pictures << qMakePair(QStringLiteral("test-avatar"), small) << qMakePair(QStringLiteral("test-big"), big);
        }
        return pictures;
    });
}

void AppController::startDeckAvatarTest()
{
    if (qEnvironmentVariable("KORVEL_TEST_DECK_AVATAR") != QLatin1String("1"))
        return;
    QTimer::singleShot(1500, this, [this] {
        if (!m_deck)
            return;
        m_deck->avatarsChanged();
        qInfo("deck test: fake friend avatars added");
    });
}

void AppController::wireDeck()
{
    // The Link as the Deck sees it, before the features that name it.
    if (m_link) {
        m_deckLinkAdapter = std::make_unique<LinkDeckSide>(m_link.get(), m_linkInput.get(), m_linkPad.get());
        m_deckLink = m_deckLinkAdapter.get();
    }
    m_deck->setGallery(m_gallery.get());
    if (m_liveChat) {
        DeckServer* const deck = m_deck.get();
        connect(m_liveChat.get(), &DasminLiveChat::messagesChanged, deck, [deck] { deck->chatChanged(); });
    }
    wireDeckState();
    connect(m_deck.get(), &DeckServer::runningChanged, this, &AppController::applyDeckRunning);
    applyDeckRunning();
    // A phone that has signed in may ask for a session at any time: its
    // first connection finds the WebRTC certificate made.
    connect(m_deck.get(), &DeckServer::devicesChanged, this, [this] {
        if (m_deck->connectedCount() > 0)
            rtc::preload();
    });
    // The pairing code shows in the settings window: out of capture while
    // it is open, as the user chose after.
    connect(m_deck.get(), &DeckServer::pairingChanged, this, [this] {
        bool const open = m_deck->pairing();
        if (open == m_ownWindowsPairingHidden)
            return;
        m_ownWindowsPairingHidden = open;
        qInfo("deck: pairing code %s → own windows %s", open ? "open" : "closed",
              ownWindowsHiddenFromCapture() ? "hidden from capture" : "capturable again");
        applyOwnWindowsCapture();
    });
    m_deck->setFeatures(deckFeatures());
}

void AppController::initDeckPreview()
{
    if (!m_capture || !m_deck)
        return;
    ExportCapture* const capture = m_capture.get();
    if (m_link)
        m_previewLink = std::make_unique<LinkVideoSide>(m_link.get());
    auto preview = std::make_unique<DeckPreview>(
        capture->recorder(),
        [capture](DasminRecConfig* config, QString* error) { return capture->deckConfig(config, error); },
        [capture](bool hold) { capture->setDeckHold(hold); }, [this] { return !attachedId().isEmpty(); },
        m_previewLink.get());
    DeckServer* const deck = m_deck.get();
    preview->sendToClient = [deck](quint64 client, QJsonObject const& message) { deck->sendTo(client, message); };
    m_previewObject = preview.get();
    QPointer<DeckPreview> const guard = preview.get();
    capture->deckYield = [guard](bool on) {
        if (guard)
            guard->yieldPipeline(on);
    };
    m_deck->setRtc(preview.get());
    connect(this, &AppController::attachedChanged, preview.get(), [this] {
        if (attachedId().isEmpty() && m_previewObject)
            m_previewObject->gameLost();
    });
    m_preview = std::move(preview);
}

void AppController::initDeckFileShare()
{
    if (!m_deck)
        return;
    auto share = std::make_unique<DeckFileShare>();
    DeckServer* const deck = m_deck.get();
    share->sendToClient = [deck](quint64 client, QJsonObject const& message) { deck->sendTo(client, message); };
    // The preview and the file share count each other's sessions against
    // their limit of two.
    share->otherSessions = [this] { return m_previewObject ? m_previewObject->sessionCount() : 0; };
    m_fileShareObject = share.get();
    if (m_previewObject)
        m_previewObject->otherSessions = [this] { return m_fileShareObject ? m_fileShareObject->sessionCount() : 0; };
    deck->setFileRtc(share.get());
    // A file the gallery is about to move to the trash is let go first: the
    // handler runs inside the emission, so the file is closed before it
    // moves.
    if (m_gallery) {
        GalleryModel* const gallery = m_gallery.get();
        DeckFileShare* const files = share.get();
        connect(gallery, &GalleryModel::releaseRequested, files, [gallery, files](QString const& id) {
            QString const path = gallery->filePath(id);
            if (!path.isEmpty())
                files->release(path);
        });
    }
    m_fileShare = std::move(share);
}

void AppController::wireDeckState()
{
    DeckServer* const deck = m_deck.get();
    auto const push = [deck] { deck->stateChanged(); };
    connect(this, &AppController::attachedChanged, deck, push);
    if (m_games)
        connect(m_games.get(), &GameLauncher::changed, deck, push);
    connect(this, &AppController::overlayEnabledChanged, deck, push);
    connect(this, &AppController::statusBarOnChanged, deck, push);
    connect(this, &AppController::overlayValueChanged, deck, push);
    connect(this, &AppController::overlayLayoutReset, deck, push);
    if (m_capture) {
        connect(m_capture.get(), &ExportCapture::recordingChanged, deck, push);
        connect(m_capture.get(), &ExportCapture::secondsChanged, deck, push);
    }
    if (m_mic)
        connect(m_mic.get(), &MicCapture::mutedChanged, deck, push);
    connect(this, &AppController::accentChanged, deck, push);
    if (m_capture) {
        connect(m_capture.get(), &ExportCapture::optionsChanged, deck, push);
        connect(m_capture.get(), &ExportCapture::replayChanged, deck, push);
    }
    if (m_vertical) {
        connect(m_vertical.get(), &VerticalCapture::recordingChanged, deck, push);
        connect(m_vertical.get(), &VerticalCapture::secondsChanged, deck, push);
        connect(m_vertical.get(), &VerticalCapture::activeChanged, deck, push);
        connect(m_vertical.get(), &VerticalCapture::optionsChanged, deck, push);
    }
    if (m_goLive) {
        connect(m_goLive.get(), &DasminGoLive::liveChanged, deck, push);
        connect(m_goLive.get(), &DasminGoLive::stateChanged, deck, push);
        connect(m_goLive.get(), &DasminGoLive::secondsChanged, deck, push);
        connect(m_goLive.get(), &DasminGoLive::destinationsChanged, deck, push);
        if (m_accounts)
            connect(m_accounts.get(), &ConnectedAccounts::viewersChanged, deck, push);
        if (auto* const model = qobject_cast<QAbstractItemModel*>(m_goLive->destinationsObject()))
            connect(model, &QAbstractItemModel::dataChanged, deck, push);
    }
    if (m_link) {
        connect(m_link.get(), &DasminLink::changed, deck, push);
        connect(m_link.get(), &DasminLink::netChanged, deck, push);
    }
    connect(this, &AppController::linkPlayModeChanged, deck, push);
    connect(this, &AppController::linkCaptureSourceChanged, deck, push);
    connect(this, &AppController::linkFpsChanged, deck, push);
    connect(this, &AppController::linkShareCardsChanged, deck, push);
    connect(this, &AppController::linkShowCursorChanged, deck, push);
    connect(this, &AppController::gameSizeStateChanged, deck, push);
    if (m_linkInput)
        connect(m_linkInput.get(), &LinkKeyboardMouse::changed, deck, push);
    // The friends' pictures, the last of the reactions to a change of the
    // Link.
    if (m_link)
        connect(m_link.get(), &DasminLink::changed, deck, [deck] { deck->avatarsChanged(); });
}

void AppController::applyDeckRunning()
{
    if (!m_deck || !m_galleryHttp)
        return;
    if (m_deck->running())
        m_galleryHttp->start(QHostAddress(m_deck->listenAddress()), quint16(m_deck->port() + 1));
    else
        m_galleryHttp->stop();
}

QStringList AppController::deckFeatures() const
{
    // The features phones are told of, in the order they expect; each is
    // announced once the part of the program that serves it exists.
    struct Feature {
        char const* name;
        bool served;
    };
    Feature const features[] = {
        {"cards", true},
        {"link2", bool(m_deckLink)},
        {"golive", bool(m_deckLive)},
        {"replay", bool(m_capture)},
        {"vertical", bool(m_vertical)},
        {"chat", bool(m_liveChat)},
        {"preview", bool(m_preview)},
        {"camera", bool(m_phoneCam)},
        {"screen", bool(m_phoneScreen)},
        {"voice", bool(m_phoneVoice)},
        {"link-config", bool(m_deckLink)},
        {"avatars", true},
        {"gallery", true},
        {"gallery-cover", true},
        {"gallery-edit", true},
        {"bar", true},
        {"gallery-remote", bool(m_fileShare)},
        {"games", bool(m_games)},
        {"launch", bool(m_games)},
        {"icons", true},
    };
    QStringList list;
    for (Feature const& f : features) {
        if (f.served)
            list << QString::fromLatin1(f.name);
    }
    return list;
}
