// AppController: the 9:16 capture. It records the 9:16 window into the
// secondary recorder; its files are announced and kept in the gallery like
// the other captures, its failures and notices shown as tray balloons, and
// the tray's 9:16 entry follows its recording.
#include "app/appcontroller.h"

#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"

void AppController::wireVertical()
{
    m_vertical = std::make_unique<VerticalCapture>(
        m_registry, m_windowSystem.get(), m_capture.get(),
        [this](unsigned* pid, int* width, int* height, std::string* id) { return attachedGame(pid, width, height, id); });
    VerticalCapture* const v = m_vertical.get();
    connect(v, &VerticalCapture::recordingSaved, this, [this](QString const& path) {
        onCaptureSaved(tr("Vertical 9:16 recording saved"), path, m_recordingGames.take(path));
    });
    connect(v, &VerticalCapture::failed, this,
            [this](QString const& message) { showTrayMessage(tr("Vertical 9:16"), message); });
    connect(v, &VerticalCapture::notice, this,
            [this](QString const& message) { showTrayMessage(tr("Vertical 9:16"), message); });
    connect(v, &VerticalCapture::recordingChanged, this, &AppController::updateTray);
    // The game a 9:16 file comes from: the one attached when it started
    // (the file is saved after the game may have gone).
    connect(v, &VerticalCapture::recordingChanged, this, [this] {
        QString const path = m_vertical->recorder()->recordingPath();
        if (!path.isEmpty() && !m_recordingGames.contains(path))
            m_recordingGames.insert(path, attachedTitle());
    });
    connect(v->recorder(), &DasminRecorder::rescued, this, [this](QString const& from, QString const& to) {
        if (m_recordingGames.contains(from))
            m_recordingGames.insert(to, m_recordingGames.take(from));
    });
}
