// AppController: the phone's camera, screen and microphone sessions. Each is
// a slot of the Deck server; what the phone sends is shown in the phone
// windows and pages, its sound goes to the microphone or the game sound.
#include "app/appcontroller.h"

#include "deck/deckcamera.h"
#include "deck/deckserver.h"
#include "facecam/framegen.h"

QObject* AppController::phoneCam() const { return m_phoneCam.get(); }
QObject* AppController::phoneScreen() const { return m_phoneScreen.get(); }
QObject* AppController::phoneVoice() const { return m_phoneVoice.get(); }

void AppController::initPhone()
{
    DeckServer* const deck = m_deck.get();
    auto const send = [deck](quint64 client, QJsonObject const& message) { deck->sendTo(client, message); };

    m_phoneCam = std::make_unique<DeckCamera>(m_mic.get(), this, DeckCamera::Mode::Cam);
    m_phoneCam->sendToPhone = send;
    deck->setCamRtc(m_phoneCam.get());

    m_phoneScreen = std::make_unique<DeckCamera>(m_mic.get(), this, DeckCamera::Mode::Screen);
    m_phoneScreen->setFrameGen(m_framegen.get());
    if (m_phoneFramegen)
        m_phoneScreen->setFrameGenEnabled(true);
    m_phoneScreen->sendToPhone = send;
    deck->setScreenRtc(m_phoneScreen.get());

    m_phoneVoice = std::make_unique<DeckCamera>(m_mic.get(), this, DeckCamera::Mode::Voice);
    m_phoneVoice->sendToPhone = send;
    deck->setVoiceRtc(m_phoneVoice.get());
}
