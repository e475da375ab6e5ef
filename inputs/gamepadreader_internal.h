// What the translation units of GamepadReader share and nothing else sees.
#pragma once

#include "inputs/gamepadreader.h"
#include "platform/platform.h"

#include <QLoggingCategory>

#include <cstdint>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcPad)

// One start of the haptics capture, run on a worker thread. The worker
// fills `capture` and `started` and then hands the record to the GUI
// thread; `wanted` is the GUI thread's alone: false once the view was
// stopped meanwhile, so what the worker started is stopped again.
struct GamepadReader::HapticsStart {
    std::unique_ptr<korvel::platform::EndpointLoopback> capture;
    bool started = false;
    bool wanted = true;
};

namespace pad {

// The motor pairs the test pad last logged.
struct TestPadLog {
    bool rumbleLogged = false;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    bool triggersLogged = false;
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};

} // namespace pad
