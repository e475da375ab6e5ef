// A look inside the webcam's workers for tests and benchmarks: the device
// input of the workers made from now on, and how many workers are live.
#pragma once

class DasminCameraInput;

namespace dasmin_camera_inspector {

// The input of workers constructed from now on; null gives back FFmpeg's
// own. The input must outlive those workers.
void setInput(DasminCameraInput* input);

// Workers constructed whose run has not left the registry yet.
int liveWorkers();

} // namespace dasmin_camera_inspector
