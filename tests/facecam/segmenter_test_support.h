// What the segmenter tests share: made-up frames, reading masks, the
// stand-in models and runtime libraries, and the counting runtime shim.
#pragma once

#include "facecam/dasminsegmenter.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVideoFrame>
#include <QVideoSink>

#include <functional>

namespace korvel::test {

// A frame of `width` x `height` in one colour (RGBA).
QVideoFrame uniformFrame(int width, int height, QColor color);
// A frame of `width` x `height`: `inside` in its top-left quarter, `outside`
// elsewhere.
QVideoFrame quarterFrame(int width, int height, QColor inside, QColor outside);
// The red channel of a mask at row `r`, column `c` (-1 when it cannot be read).
int maskValue(QVideoFrame mask, int r, int c);
// Whether every place of the mask in rows [r0, r1) and columns [c0, c1) reads
// `value`; `where` tells the first that does not.
bool maskAreaIs(QVideoFrame mask, int r0, int r1, int c0, int c1, int value, QString* where = nullptr);

// The stand-in models (tests/facecam/make_test_models.py): the red plane's
// (255 * R - 100) / 100, so red 230 gives 1.3, 80 gives -0.2, 150 gives 0.5
// and 200 gives 1.0.
QString testModel(char const* name);

// Every mask written to its sink, in order.
class MaskCatcher {
public:
    MaskCatcher();
    QVideoSink sink;
    QList<QVideoFrame> masks;
};

// Every frame written to its sink, in order.
class FrameCatcher {
public:
    FrameCatcher();
    QVideoSink sink;
    QList<QVideoFrame> frames;
};

// The counting shim in front of the real runtime, kept loaded while this
// exists (so its counts outlive the workers that load it).
class RuntimeShim {
public:
    RuntimeShim();
    ~RuntimeShim();
    RuntimeShim(RuntimeShim const&) = delete;
    RuntimeShim& operator=(RuntimeShim const&) = delete;
    static QString path();
    bool loaded() const { return m_count && m_last && m_hold && m_letGo; }
    // "created", "released", "runs_started", "runs_ended".
    long count(char const* what) const { return m_count ? m_count(what) : -1; }
    // Order numbers of the last "run_end" and "env_release".
    long last(char const* what) const { return m_last ? m_last(what) : -1; }
    // While held, every run waits at its start until the hold is let go.
    void holdRuns(bool hold) const
    {
        if (m_hold)
            m_hold(hold ? 1 : 0);
    }
    // While held, lets `runs` more runs through; the hold stays for the
    // ones after.
    void letRunsGo(long runs) const
    {
        if (m_letGo)
            m_letGo(runs);
    }

private:
    void* m_library = nullptr;
    long (*m_count)(char const*) = nullptr;
    long (*m_last)(char const*) = nullptr;
    void (*m_hold)(int) = nullptr;
    void (*m_letGo)(long) = nullptr;
};

// A segmenter on the given runtime library and model, with its masks caught.
struct SegmenterRig {
    SegmenterRig(QString const& runtime, QString const& model, double smoothing);
    DasminSegmenter segmenter;
    MaskCatcher masks;
    // Enables and waits until it is ready (false when it did not get there).
    bool enableAndWait(int ms = 20000);
    // Feeds `frame` and waits for the mask after it.
    bool feedAndWaitMask(QVideoFrame const& frame, int ms = 20000);
};

} // namespace korvel::test
