// Shared pieces of the game view tests: a window holding a view, the log
// lines of the view, waiting with events, and pictures to deliver.
#pragma once

#include "gameview_double.h"

#include "capture/gameview.h"

#include "wait.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

// Reads a view's shared state (the slots) for the tests.
class GameViewInspector {
public:
    static void setSourceSize(GameView& view, QSize size) { view.setSourceSize(size); }
    // Sum of the three slots' generations.
    static unsigned generations(GameView& view)
    {
        std::lock_guard lock(view.gpu_->mutex);
        unsigned sum = 0;
        for (auto const& slot : view.gpu_->frameSlots)
            sum += slot.generation;
        return sum;
    }
    static bool hasDevice(GameView& view)
    {
        std::lock_guard lock(view.gpu_->mutex);
        return view.gpu_->device;
    }
    static int latest(GameView& view)
    {
        std::lock_guard lock(view.gpu_->mutex);
        return view.gpu_->latest;
    }
    // Whether the view has a capture source (it runs one only while
    // active with a target), and how many pictures it took so far.
    static bool capturing(GameView& view)
    {
        std::lock_guard lock(view.gpu_->sourceMutex);
        return view.gpu_->source != nullptr;
    }
    static std::uint64_t pictures(GameView& view)
    {
        std::lock_guard lock(view.gpu_->mutex);
        return view.gpu_->pictures;
    }
};

namespace gameviewtest {

// Lines logged since install() or the last clear(), those starting with "game view: ".
QStringList viewLog();
void clearLog();
void installLog();

inline bool waitFor(std::function<bool()> const& pred, int ms = 5000)
{
    return korvel::test::waitFor(pred, ms);
}

// A 4x4 grid of the given colours (row by row) over a w x h picture.
QImage gridPicture(int w, int h, QColor const (&cells)[16]);
QImage solidPicture(int w, int h, QColor colour);
// The same in half floats (0..1 per channel, alpha 1).
QImage halfFloatPicture(int w, int h, float r, float g, float b);

// A window of the given size whose content item holds one view filling it.
struct ViewWindow {
    ViewWindow(int w, int h);
    ~ViewWindow();
    bool showAndExpose();
    QImage grab() { return window.grabWindow(); }

    QQuickWindow window;
    std::unique_ptr<GameView> view;
};

} // namespace gameviewtest
