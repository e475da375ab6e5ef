// The pictures for the encoder slots that one captured frame fills. A frame
// that arrives late fills the slots its source missed (the recorder's pacing
// asks for them); those slots lie before the frame was captured, so they
// show the picture that was on the screen then, the previous one, and the new
// picture starts at the slot nearest to its capture. Filling them with the
// new picture would show every change up to two slots early.
#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

struct AVFrame;

namespace exportcap {

class SlotFiller {
public:
    SlotFiller() = default;
    SlotFiller(SlotFiller const&) = delete;
    SlotFiller& operator=(SlotFiller const&) = delete;
    ~SlotFiller();

    // The frames to push for `count` slots from `firstSlot`, `interval`
    // apart, in slot order, for `frame` (taken over) captured at
    // `capturedUs`. Clones that cannot be made leave their slot out.
    std::vector<std::pair<AVFrame*, qint64>> fill(AVFrame* frame, int count, qint64 firstSlot, qint64 interval,
                                                  qint64 capturedUs);
    // Forgets the previous picture (no pipeline runs).
    void reset();

private:
    AVFrame* last_ = nullptr; // a reference to the newest picture pushed
    qint64 lastSlot_ = 0;     // the slot it was pushed last for
};

} // namespace exportcap
