// AppController: the Deck server, the phone remote's end on this PC. It is
// made before the gallery, given the gallery as its file and command side,
// runs the gallery's file server beside it on its port plus one, announces
// the features the program serves to phones, and feeds the tray's Phone
// section.
#include "app/appcontroller.h"

#include "deck/deckserver.h"
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"

#include <QHostAddress>

QObject* AppController::deck() const { return m_deck.get(); }

void AppController::initDeck()
{
    // The state document, the command bridge and the chat items are not
    // built yet: the server takes empty providers and answers as it does
    // without them.
    m_deck = std::make_unique<DeckServer>(DeckServer::StateProvider(), DeckServer::CommandHandler(),
                                          DeckServer::ChatProvider());
}

void AppController::wireDeck()
{
    m_deck->setGallery(m_gallery.get());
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
    // announced once the part of the program that serves it exists, and
    // none of them does yet.
    struct Feature {
        char const* name;
        bool served;
    };
    Feature const features[] = {
        {"cards", false},      {"link2", false},         {"golive", false},       {"replay", false},
        {"vertical", false},   {"chat", false},          {"preview", false},      {"camera", false},
        {"screen", false},     {"voice", false},         {"link-config", false},  {"avatars", false},
        {"gallery", false},    {"gallery-cover", false}, {"gallery-edit", false}, {"bar", false},
        {"gallery-remote", false}, {"games", false},     {"launch", false},       {"icons", false},
    };
    QStringList list;
    for (Feature const& f : features) {
        if (f.served)
            list << QString::fromLatin1(f.name);
    }
    return list;
}
