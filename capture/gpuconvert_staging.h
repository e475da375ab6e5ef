// The CPU read-back of a captured Direct3D 11 texture (Windows): a region of
// an 8-bit BGRA texture copied into a staging texture of the region's size
// on the texture's own device, and mapped for reading. The staging texture
// is kept while the size and the device stay the same. Used by the 9:16
// frame feed and by the window path of the capture to file, whose
// conversion runs on the CPU.
#pragma once

#include <cstdint>
#include <string>

struct ID3D11Texture2D;
struct ID3D11Device;
struct ID3D11DeviceContext;

namespace gpuconv {

class StagingReadback {
public:
    struct Mapped {
        std::uint8_t const* data = nullptr;
        int stride = 0; // bytes per row
        int width = 0;
        int height = 0;
    };

    StagingReadback() = default;
    ~StagingReadback();
    StagingReadback(StagingReadback const&) = delete;
    StagingReadback& operator=(StagingReadback const&) = delete;

    // Copies the region (x, y, width, height) of `texture` and maps it; the
    // picture stays readable until unmap(). False (nothing mapped) when the
    // region lies outside the texture, the staging texture cannot be made
    // or the mapping fails.
    bool map(ID3D11Texture2D* texture, int x, int y, int width, int height, Mapped* out);
    void unmap();
    // Unmaps and releases the staging texture.
    void reset();
    std::string lastError() const { return error_; }
    // How often a staging texture was made.
    int builds() const { return builds_; }

private:
    bool fail(char const* what, long hr = 0);

    ID3D11Texture2D* staging_ = nullptr;
    ID3D11Device* device_ = nullptr; // the staging texture's, held
    ID3D11DeviceContext* mappedOn_ = nullptr; // set while mapped
    int width_ = 0;
    int height_ = 0;
    int builds_ = 0;
    std::string error_;
};

} // namespace gpuconv
