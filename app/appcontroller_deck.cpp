// AppController: the Deck server, the phone remote's end on this PC. It is
// made before the gallery, given the gallery as its file and command side
// and the live chat's newest messages as its chat push, runs the gallery's
// file server beside it on its port plus one, announces the features the
// program serves to phones, and feeds the tray's Phone section.
#include "app/appcontroller.h"

#include "deck/deckchat.h"
#include "deck/deckserver.h"
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"
#include "live/dasminchat.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QTimer>

namespace {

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

} // namespace

QObject* AppController::deck() const { return m_deck.get(); }

void AppController::initDeck()
{
    // The state document and the command bridge are not built yet: the
    // server takes empty providers for them and answers as it does without.
    DasminLiveChat* const chat = m_liveChat.get();
    m_deck = std::make_unique<DeckServer>(DeckServer::StateProvider(), DeckServer::CommandHandler(), [chat] {
        return chat ? deck::chatItems(chat->messages(), youtube_emoji::images()) : QJsonArray();
    });
    // The friends' pictures come from the Link, which this program does not
    // have yet; with the test hook two test pictures follow them.
    bool const testPictures = qEnvironmentVariable("KORVEL_TEST_DECK_AVATAR") == QLatin1String("1");
    m_deck->setAvatarProvider([testPictures] {
        QList<QPair<QString, QString>> pictures;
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
    m_deck->setGallery(m_gallery.get());
    if (m_liveChat) {
        DeckServer* const deck = m_deck.get();
        connect(m_liveChat.get(), &DasminLiveChat::messagesChanged, deck, [deck] { deck->chatChanged(); });
    }
    connect(m_deck.get(), &DeckServer::runningChanged, this, &AppController::applyDeckRunning);
    applyDeckRunning();
    m_deck->setFeatures(deckFeatures());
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
        {"cards", false},          {"link2", false},         {"golive", false},       {"replay", false},
        {"vertical", false},       {"chat", bool(m_liveChat)}, {"preview", false},    {"camera", false},
        {"screen", false},         {"voice", false},         {"link-config", false},  {"avatars", true},
        {"gallery", true},         {"gallery-cover", true},  {"gallery-edit", true},  {"bar", false},
        {"gallery-remote", false}, {"games", false},         {"launch", false},       {"icons", false},
    };
    QStringList list;
    for (Feature const& f : features) {
        if (f.served)
            list << QString::fromLatin1(f.name);
    }
    return list;
}
