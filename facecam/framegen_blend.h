// The backend this build ships in place of the RIFE network: the Vulkan
// loader's GPU instance and a runner that cross-fades the two pictures.
//
// The GPU instance is the system's Vulkan loader, opened at run time: the
// instance it creates, its number of physical devices and the name of device
// 0. No driver (the instance cannot be created) counts as no GPU. The
// stand-in does no work on the device.
//
// The runner's model check reads only the first line of "flownet.param"
// (ncnn's parameter magic) and that "flownet.bin" opens; its picture is
// (1 - t) * a + t * b for every byte, rounded to the nearest integer with
// halves up, without motion estimation.
#pragma once

#include "facecam/framegen_runner.h"

#include <memory>

namespace framegen {

class BlendRunner : public Runner {
public:
    // The switches choose among the network's modes; the cross-fade has
    // none.
    explicit BlendRunner(RunnerOptions const&) {}

    QString name() const override;
    int load(std::wstring const& modelFolder) override;
    // -1 for pictures of different sizes, missing data or a time step outside
    // [0, 1].
    int process(RgbPicture a, RgbPicture b, float t, RgbTarget out) const override;
};

// The Vulkan GPU instance with blend runners.
std::unique_ptr<Backend> makeBlendBackend();

} // namespace framegen
