// Screen-area capture through DXGI desktop duplication ("dxgidup"): the
// part of the monitor picture under one window's client area, with the mouse
// pointer drawn in by a small shader.
#pragma once

#include "platform/capture_logic.h"
#include "platform/platform.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <memory>
#include <string>

namespace korvel::platform::windows {

// What the screen-area capture needs of the system: the monitor that shows
// a window, and the duplication of the output that shows a monitor.
class DuplicationSystem {
public:
    virtual ~DuplicationSystem() = default;
    // The monitor nearest to the window; null when there is none.
    virtual HMONITOR monitor_of(HWND window) = 0;
    // Duplicates the output of the device's adapter that shows the monitor
    // (the two-format request with its retries, then the plain one) and
    // gives its desktop rectangle; false when there is none or it refuses.
    virtual bool duplicate(ID3D11Device* device, HMONITOR monitor, IDXGIOutputDuplication** duplication,
                           RECT* desktop) = 0;
};

// The capture on the system's monitors and outputs, or on the given ones.
std::unique_ptr<CaptureSource> make_dxgidup_capture(std::shared_ptr<DuplicationSystem> system = nullptr);

// The pointer shader's source text ("korvel_cursor": entry points "VS" and
// "PS"), written in the HLSL that every supported compiler takes.
extern char const* const kPointerShaderSource;
// Compiles one entry point of the pointer shader; on failure the compiler's
// message goes to `errors` (when given) and the result is null.
ID3DBlob* compile_pointer_shader(char const* entry, char const* profile, std::string* errors);

// Draws the mouse pointer into a frame copy on the GPU, backing up the pixels
// it covers so that a pointer move costs a restore and one small draw.
class PointerPass {
public:
    PointerPass() = default;
    PointerPass(PointerPass const&) = delete;
    PointerPass& operator=(PointerPass const&) = delete;
    ~PointerPass() { release(); }

    // The device and context the pass draws with (references are taken);
    // everything made for an earlier device is released.
    void attach(ID3D11Device* device, ID3D11DeviceContext* context);
    // Releases every object of the pass (the pipeline can be built again).
    void release();

    // Uploads a new straight-alpha pointer picture; false when it cannot.
    bool set_shape(capture::PointerImage const& image);
    bool attached() const { return device_ != nullptr; }
    bool has_shape() const { return shape_view_ != nullptr; }

    // Draws the pointer picture at (px, py) on a frame copy of width x
    // height pixels; hdr: the copy holds linear 16-bit float light, SDR white
    // at white_nits. False when nothing was drawn.
    bool draw(ID3D11Texture2D* frame, int width, int height, bool hdr, float white_nits, int px, int py);
    // Puts the pixels under a drawn pointer back; true when it did.
    bool restore(ID3D11Texture2D* frame);
    // The frame copy was overwritten (or replaced): nothing is drawn on it.
    void forget() { drawn_ = false; }
    // The frame copy itself was replaced: its view must be made anew.
    void frame_replaced();
    bool drawn() const { return drawn_; }
    bool failed() const { return pipeline_failed_; }

private:
    bool build_pipeline();

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    ID3D11Texture2D* shape_ = nullptr;
    ID3D11ShaderResourceView* shape_view_ = nullptr;
    int shape_w_ = 0;
    int shape_h_ = 0;
    ID3D11Texture2D* backup_ = nullptr;
    DXGI_FORMAT backup_format_ = DXGI_FORMAT_UNKNOWN;
    ID3D11Texture2D* target_frame_ = nullptr; // not owned: the frame copy the view is on
    ID3D11RenderTargetView* target_ = nullptr;
    bool drawn_ = false;
    capture::Rect backup_rect_;
    ID3D11VertexShader* vs_ = nullptr;
    ID3D11PixelShader* ps_ = nullptr;
    ID3D11BlendState* blend_ = nullptr;
    ID3D11SamplerState* sampler_ = nullptr;
    ID3D11Buffer* constants_ = nullptr;
    bool pipeline_ready_ = false;
    bool pipeline_failed_ = false;
};

} // namespace korvel::platform::windows
