// A look inside the studio engine for tests: the folder searched for ffmpeg
// before the search path, the mix and contact sheet request numbers and renders, the meter, and a take's
// camera process, voice limit, tone clock and tick, and the microphone's
// blocks handed to a take.
#pragma once

#include "studio/zuzudavazu.h"

#include <QTimer>

class ZuzuDavazuInspector {
public:
    explicit ZuzuDavazuInspector(ZuzuDavazu& engine) : engine_(engine) {}

    // An empty folder puts the program's own folder back.
    static void setProgramFolder(QString const& folder) { ZuzuDavazu::s_programFolder = folder; }
    void setMixRequest(int request) { engine_.m_mixRequest = request; }
    int mixRequest() const { return engine_.m_mixRequest; }
    int stripRequest() const { return engine_.m_stripRequest; }
    // Whether a contact sheet or its scrub frames are being made.
    bool stripRunning() const { return engine_.m_stripProc || engine_.m_scrubProc; }
    QList<float> const& meterL() const { return engine_.m_meterL; }
    QList<float> const& meterR() const { return engine_.m_meterR; }
    qint64 meterStartMs() const { return engine_.m_meterStartMs; }

    // The running take's ffmpeg (none without a camera).
    QProcess* cameraProcess() const { return engine_.m_camProc; }
    qint64 cameraFrames() const { return engine_.m_camFrames; }
    // The voice file of the next takes holds at most `bytes` of sound (0: as
    // much as the format allows).
    void setVoiceLimit(qint64 bytes) { engine_.m_voiceLimit = bytes; }
    // The test tone runs `ms` ahead of its clock from its next fill on.
    void advanceToneClock(qint64 ms) { engine_.m_toneAdvanceMs += ms; }
    void fillTone() { engine_.fillTone(); }
    // The take's 33 ms timer, and one tick as the timer runs it.
    QTimer* tickTimer() const { return engine_.m_tickTimer; }
    QTimer* toneTimer() const { return engine_.m_toneTimer; }
    void tick() { engine_.tick(); }
    // A block of the microphone's, as its tap hands it to the take.
    void micBlock(short const* samples, int frames) { engine_.onMicBlock(samples, frames); }

private:
    ZuzuDavazu& engine_;
};
