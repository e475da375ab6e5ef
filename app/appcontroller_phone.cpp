// AppController: the phone's camera, screen and microphone sessions. Each is
// a slot of the Deck server; what the phone sends is shown in the phone
// windows and pages, its sound goes to the microphone or the game sound.
#include "app/appcontroller.h"

#include "app/camsettings.h"
#include "capture/nativewindow.h"
#include "capture/outputaudio.h"
#include "deck/deckcamera.h"
#include "deck/deckserver.h"
#include "facecam/framegen.h"
#include "inputs/soundradar.h"

#include <QDateTime>
#include <QQuickWindow>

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
    connect(m_phoneCam.get(), &DeckCamera::firstFrame, this, &AppController::onPhoneCameraFirstFrame);

    m_phoneScreen = std::make_unique<DeckCamera>(m_mic.get(), this, DeckCamera::Mode::Screen);
    m_phoneScreen->setFrameGen(m_framegen.get());
    if (m_phoneFramegen)
        m_phoneScreen->setFrameGenEnabled(true);
    m_phoneScreen->sendToPhone = send;
    m_phoneScreen->screenAudio = [this](short const* samples, int frames) { forwardPhoneScreenAudio(samples, frames); };
    deck->setScreenRtc(m_phoneScreen.get());
    connect(m_phoneScreen.get(), &DeckCamera::firstFrame, this, &AppController::onPhoneScreenFirstFrame);

    m_phoneVoice = std::make_unique<DeckCamera>(m_mic.get(), this, DeckCamera::Mode::Voice);
    m_phoneVoice->sendToPhone = send;
    deck->setVoiceRtc(m_phoneVoice.get());
}

void AppController::registerPhoneCamera(QObject* window) { m_phoneCameraWindow = qobject_cast<QQuickWindow*>(window); }

void AppController::registerPhoneScreen(QObject* window) { m_phoneScreenWindow = qobject_cast<QQuickWindow*>(window); }

bool AppController::attachPhoneCamera() { return attachPhoneWindow(m_phoneCameraWindow, false); }

bool AppController::attachPhoneScreen() { return attachPhoneWindow(m_phoneScreenWindow, true); }

bool AppController::attachPhoneWindow(QWindow* window, bool screen)
{
    if (!window || !m_windowSystem)
        return false;
    if (!window->isVisible()) {
        if (screen)
            emit showPhoneScreenRequested();
        else
            emit showPhoneCameraRequested();
    }
    // The target as the window system would list the window, under the
    // window's title of this moment; the screen counts as a game.
    korvel::CaptureTarget target;
    target.kind = 0;
    target.id = QString::number(quintptr(korvel::capture::readyNativeWindow(window)), 16).toStdString();
    target.title = window->title().toStdString();
    target.exe = screen ? "KORVEL Phone screen" : "KORVEL Phone camera";
    target.pid = 0;
    target.start_time = QDateTime::currentMSecsSinceEpoch();
    target.game = screen;
    target.hint = "Phone";
    bool const ok = attachTarget(target);
    qInfo("%s: attach %s", screen ? "phone screen" : "phone camera", ok ? "ok" : "failed");
    return ok;
}

void AppController::showPhoneScreen()
{
    emit showPhoneScreenRequested();
    if (attached())
        return;
    auto const live = [this] { return m_phoneScreen && m_phoneScreen->state() == QLatin1String("live"); };
    if (!live())
        return;
    QTimer::singleShot(300, this, [this, live] {
        if (attached() || !live())
            return;
        qInfo("phone screen: window shown again \u2192 re-attach");
        attachPhoneScreen();
    });
}

void AppController::onPhoneCameraFirstFrame()
{
    if (m_cam && m_cam->source() == 2) {
        qInfo("deck: phone camera \u2192 facecam card");
        return;
    }
    emit showPhoneCameraRequested();
    if (attached())
        return;
    QTimer::singleShot(400, this, [this] {
        if (!attached())
            attachPhoneCamera();
    });
}

void AppController::onPhoneScreenFirstFrame()
{
    emit showPhoneScreenRequested();
    if (!m_phoneAutoAttach || attached())
        return;
    QTimer::singleShot(400, this, [this] {
        if (m_phoneAutoAttach && !attached())
            attachPhoneScreen();
    });
}

void AppController::forwardPhoneScreenAudio(short const* samples, int frames)
{
    if (!m_phoneAudioRoute.load())
        return;
    if (m_soundRadar)
        m_soundRadar->pushExternal(samples, frames);
    if (m_outputAudio)
        m_outputAudio->pushExternal(samples, frames);
    if (m_phoneSpeaker)
        m_phoneSpeaker->pushExternal(samples, frames);
}
