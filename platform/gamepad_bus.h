// The part of a virtual-controller backend that is the same on every system:
// it connects to its controller bus once in its life (the first question
// tries, every later one gets that answer again, as a bus connection is not
// retried) and plugs controllers only while connected.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>

namespace korvel::platform {

class GamepadBusBackend : public VirtualInput {
public:
    std::string name() const final { return "vigem"; }

    bool available() const final { return connect(); }

    std::unique_ptr<VirtualGamepad> plug_gamepad() final
    {
        if (!connect())
            return nullptr;
        return plug();
    }

protected:
    // The one attempt to reach the bus; reports its failure itself.
    virtual bool connect_bus() const = 0;
    // Plugs one controller into the connected bus; null when that failed.
    virtual std::unique_ptr<VirtualGamepad> plug() = 0;

    bool connected() const { return connected_; }

private:
    bool connect() const
    {
        if (connected_)
            return true;
        if (tried_)
            return false;
        tried_ = true;
        connected_ = connect_bus();
        return connected_;
    }

    mutable bool connected_ = false;
    mutable bool tried_ = false;
};

} // namespace korvel::platform
