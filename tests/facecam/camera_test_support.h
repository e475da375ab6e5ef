// What the webcam tests share: a test camera (a PipeWire video source run by
// test_camera.sh) and a scripted device input that fails, blocks or streams on
// command.
#pragma once

#include "facecam/dasmincamera_input.h"

#include <QProcess>
#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace camtest {

// The element's reasons shown to the user.
inline QString const kBusy = QStringLiteral("Camera is busy or not responding — try replugging it");
inline QString const kStopped = QStringLiteral("The camera stopped sending video — try replugging it");

// How many PipeWire nodes are described as `name`, asked of PipeWire itself
// (pw-cli), not through the V4L2 layer; -1 when PipeWire did not answer.
int pipewireNodes(QString const& name);

// How many PipeWire links lead out of the node described as `name`: the
// streams that read the camera now (each opening of it through the V4L2
// layer, or a copy of it, is one); -1 when PipeWire did not answer.
int pipewireReaders(QString const& name);

// Points this process's GStreamer at a folder of links to its plugins
// without the PipeWire one, with a registry of its own there: Qt's camera
// then lists no PipeWire camera, which only the webcam element opens
// (through the V4L2 layer). Test cameras are started with GStreamer's own
// plugins whatever this process was given.
void gstreamerWithoutPipeWire(QString const& folder);

// A PipeWire camera called `name` while it exists.
class TestCamera {
public:
    explicit TestCamera(QString name);
    ~TestCamera();
    // Whether it shows in the device list within `ms`.
    bool listed(int ms = 8000) const;
    void pause();  // SIGSTOP
    void resume(); // SIGCONT
    void kill();
    QString const& name() const { return m_name; }

private:
    QString m_name;
    QProcess m_process;
};

// What the scripted input does for one device.
struct Script {
    int failingOpens = 0;         // opens that fail before one succeeds
    bool probeHangs = false;      // stream information never ends (only an interrupt ends it)
    bool audioOnly = false;       // the opened input has no video stream
    bool unknownCodec = false;    // its video stream has no decoder
    bool frames = false;          // reads give 640x480 YUYV pictures, else no packet yet
    bool closeBlocks = false;     // close waits for release()
    int readsBeforeError = -1;    // with frames: the reads that give a picture before
                                  // every further one fails as a camera that went away
                                  // does (EINVAL); -1: none fails
};

class ScriptedInput : public DasminCameraInput {
public:
    ScriptedInput();
    ~ScriptedInput() override;

    void script(std::string const& name, Script script);
    // Lets blocked closes end.
    void release();
    // Opens tried for `name`, and whether each asked for the 1280x720 hint.
    std::vector<bool> opens(std::string const& name);
    int closesStarted(std::string const& name);

    std::optional<std::string> url(std::string const& name) override;
    int open(AVFormatContext** ctx, char const* url, AVInputFormat const* format, AVDictionary** options) override;
    int findStreamInfo(AVFormatContext* ctx) override;
    int readFrame(AVFormatContext* ctx, AVPacket* packet) override;
    void close(AVFormatContext** ctx) override;

private:
    Script scriptOf(AVFormatContext* ctx);

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_isReleased = false;
    std::map<std::string, Script> m_scripts;
    std::map<std::string, std::vector<bool>> m_opens;
    std::map<std::string, int> m_closes;
    std::map<std::string, int> m_reads;
};

} // namespace camtest
