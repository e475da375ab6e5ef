#include "platform/capture_logic.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvel::platform::capture {

std::uint64_t parse_target_id(std::string const& id)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (char c : id) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (value > (UINT64_MAX >> 4))
            return 0; // does not fit
        value = (value << 4) | std::uint64_t(d);
        ++digits;
    }
    return digits ? value : 0;
}

std::string step_error(char const* step, bool has_code, unsigned long code)
{
    char text[kMaxErrorLength + 1];
    if (has_code)
        std::snprintf(text, sizeof text, "%s failed (0x%08lX)", step ? step : "", code);
    else
        std::snprintf(text, sizeof text, "%s failed", step ? step : "");
    return text;
}

int wgc_buffer_count(char const* value)
{
    if (!value || !*value)
        return kDefaultBuffers;
    errno = 0;
    char* end = nullptr;
    long const n = std::strtol(value, &end, 10);
    if (end == value || errno != 0)
        return kDefaultBuffers;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return kDefaultBuffers;
    return (n >= 1 && n <= 8) ? int(n) : kDefaultBuffers;
}

Rect window_content_rect(int content_w, int content_h, bool client_only, bool bounds_ok, int frame_x, int frame_y,
                         int client_x, int client_y, int client_w, int client_h)
{
    Rect whole {0, 0, content_w, content_h};
    if (!client_only || !bounds_ok)
        return whole;
    int const dx = client_x - frame_x;
    int const dy = client_y - frame_y;
    if (dx < 0 || dy < 0 || client_w <= 0 || client_h <= 0)
        return whole;
    Rect r {dx, dy, std::min(client_w, content_w - dx), std::min(client_h, content_h - dy)};
    if (r.w < 1 || r.h < 1)
        return whole;
    return r;
}

Rect clip_to_picture(Rect r, int pic_w, int pic_h)
{
    int const x0 = std::clamp(r.x, 0, std::max(pic_w, 0));
    int const y0 = std::clamp(r.y, 0, std::max(pic_h, 0));
    int const x1 = std::clamp(r.x + r.w, x0, std::max(pic_w, 0));
    int const y1 = std::clamp(r.y + r.h, y0, std::max(pic_h, 0));
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect client_on_output(int client_x, int client_y, int client_w, int client_h, Rect const& output)
{
    int const cx = client_x - output.x;
    int const cy = client_y - output.y;
    int const x = std::max(cx, 0);
    int const y = std::max(cy, 0);
    int const w = std::min(cx + client_w, output.w) - x;
    int const h = std::min(cy + client_h, output.h) - y;
    return {x, y, w, h};
}

bool deliverable(Rect const& r, Rect* out)
{
    if (r.w < kMinDeliveredSide || r.h < kMinDeliveredSide)
        return false;
    if (out)
        *out = {r.x, r.y, even_down(r.w), even_down(r.h)};
    return true;
}

bool repeat_due(std::int64_t repeat_us, std::int64_t last_us, std::int64_t now_us)
{
    return repeat_us > 0 && last_us > 0 && now_us - last_us >= repeat_us;
}

std::int64_t next_wait_us(std::int64_t repeat_us, std::int64_t last_us, std::int64_t now_us)
{
    if (repeat_us <= 0 || last_us <= 0)
        return kAcquireTimeoutUs;
    return std::clamp<std::int64_t>(last_us + repeat_us - now_us, 0, kAcquireTimeoutUs);
}

std::int64_t min_picture_interval_us(std::uint32_t refresh_hz)
{
    std::uint32_t const hz = refresh_hz ? refresh_hz : 60;
    return 900000 / std::int64_t(hz);
}

bool run_duplication_loop(DuplicationDriver& driver, std::atomic<bool> const& running, std::int64_t repeat_us)
{
    std::int64_t last = 0;
    FailureCount failures;
    while (running.load()) {
        using Pass = DuplicationDriver::Pass;
        Pass const pass =
            driver.is_open() ? driver.next(next_wait_us(repeat_us, last, driver.now_us())) : Pass::Failed;
        if (!running.load())
            return false;
        switch (pass) {
        case Pass::Failed:
            if (failures.failed())
                return true;
            driver.release();
            driver.sleep_us(kReopenPauseUs);
            if (!running.load())
                return false;
            driver.reopen(); // a reopen alone is no picture: the count stays
            break;
        case Pass::Lost:
            return true;
        case Pass::Timeout: {
            std::int64_t const now = driver.now_us();
            if (repeat_due(repeat_us, last, now)) {
                last = now;
                driver.deliver(last);
            }
            break;
        }
        case Pass::Picture:
            last = driver.now_us();
            driver.deliver(last);
            failures.picture();
            break;
        case Pass::Nothing:
            failures.picture();
            break;
        }
    }
    return false;
}

bool start_duplication_thread(std::thread& thread, std::atomic<bool>& running, std::int64_t repeat_us,
                              std::function<std::unique_ptr<DuplicationDriver>()> make_driver,
                              std::function<void(std::string const&)> closed)
{
    struct Opened {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ok = false;
    };
    auto opened = std::make_shared<Opened>();
    running.store(true);
    thread = std::thread([opened, &running, repeat_us, make = std::move(make_driver), closed = std::move(closed)] {
        std::unique_ptr<DuplicationDriver> const driver = make();
        bool const ok = driver && driver->open();
        {
            std::lock_guard lock(opened->m);
            opened->done = true;
            opened->ok = ok;
        }
        opened->cv.notify_all();
        if (!ok)
            return;
        bool const gave_up = run_duplication_loop(*driver, running, repeat_us);
        driver->release();
        if (gave_up && running.load() && closed)
            closed(kDuplicationLost);
    });
    std::unique_lock lock(opened->m);
    return opened->cv.wait_for(lock, std::chrono::milliseconds(kOpenWaitMs), [&] { return opened->done; }) &&
           opened->ok;
}

// ---------------------------------------------------------------------------

bool pointer_shape_to_bgra(PointerShapeInfo const& info, std::uint8_t const* data, std::size_t size,
                           PointerImage* out)
{
    if (!out || !data || size == 0 || info.width == 0 || info.height == 0)
        return false;
    std::size_t const w = info.width;
    std::size_t const pitch = info.pitch;
    if (info.type == kPointerMonochrome) {
        if (info.height < 2)
            return false;
        std::size_t const rows = info.height / 2;
        if (pitch * 2 * rows > size || (w + 7) / 8 > pitch)
            return false;
        out->width = int(w);
        out->height = int(rows);
        out->bgra.assign(w * rows * 4, 0);
        for (std::size_t y = 0; y < rows; ++y) {
            std::uint8_t const* and_row = data + y * pitch;
            std::uint8_t const* xor_row = data + (y + rows) * pitch;
            for (std::size_t x = 0; x < w; ++x) {
                int const bit = 7 - int(x % 8);
                bool const a = (and_row[x / 8] >> bit) & 1;
                bool const o = (xor_row[x / 8] >> bit) & 1;
                std::uint8_t* p = &out->bgra[(y * w + x) * 4];
                if (!a && !o) {
                    p[3] = 255; // black
                } else if (!a && o) {
                    p[0] = p[1] = p[2] = p[3] = 255; // white
                } else if (a && o) {
                    p[0] = p[1] = p[2] = 255; // screen inversion: white, partly transparent
                    p[3] = 150;
                } // a && !o: transparent
            }
        }
        return true;
    }
    std::size_t const rows = info.height;
    if (pitch < w * 4 || pitch * rows > size)
        return false;
    out->width = int(w);
    out->height = int(rows);
    out->bgra.resize(w * rows * 4);
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t const* src = data + y * pitch;
        std::uint8_t* dst = &out->bgra[y * w * 4];
        if (info.type == kPointerMaskedColor) {
            for (std::size_t x = 0; x < w; ++x) {
                std::uint8_t const* s = src + x * 4;
                std::uint8_t* d = dst + x * 4;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                if (s[3] == 0)
                    d[3] = 255;
                else
                    d[3] = (s[0] || s[1] || s[2]) ? 255 : 0;
            }
        } else {
            std::memcpy(dst, src, w * 4);
        }
    }
    return true;
}

void premultiply(PointerImage* image)
{
    if (!image)
        return;
    for (std::size_t i = 0; i + 3 < image->bgra.size(); i += 4) {
        unsigned const a = image->bgra[i + 3];
        for (int c = 0; c < 3; ++c)
            image->bgra[i + c] = std::uint8_t((image->bgra[i + c] * a + 127) / 255);
    }
}

PointerImage pointer_from_argb(unsigned long const* pixels, int width, int height)
{
    PointerImage image;
    if (!pixels || width <= 0 || height <= 0)
        return image;
    image.width = width;
    image.height = height;
    image.bgra.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        unsigned long const p = pixels[i];
        image.bgra[i * 4 + 0] = std::uint8_t(p & 0xff);
        image.bgra[i * 4 + 1] = std::uint8_t((p >> 8) & 0xff);
        image.bgra[i * 4 + 2] = std::uint8_t((p >> 16) & 0xff);
        image.bgra[i * 4 + 3] = std::uint8_t((p >> 24) & 0xff);
    }
    return image;
}

Rect pointer_rect(int px, int py, int shape_w, int shape_h, int surface_w, int surface_h)
{
    int const x0 = std::max(px, 0);
    int const x1 = std::min(px + shape_w, surface_w);
    int const y0 = std::max(py, 0);
    int const y1 = std::min(py + shape_h, surface_h);
    if (x0 >= x1 || y0 >= y1)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

void blend_premultiplied(std::uint8_t* dst, std::uint8_t const* src)
{
    unsigned const inv = 255u - src[3];
    for (int c = 0; c < 4; ++c) {
        unsigned const v = src[c] + (dst[c] * inv + 127) / 255;
        dst[c] = std::uint8_t(std::min(v, 255u));
    }
}

void PointerOverlay::draw(std::uint8_t* surface, int stride, int width, int height, PointerImage const& image,
                          int px, int py)
{
    drawn_ = false;
    if (!surface || image.empty())
        return;
    Rect const r = pointer_rect(px, py, image.width, image.height, width, height);
    if (r.empty())
        return;
    backup_.resize(std::size_t(r.w) * r.h * 4);
    for (int y = 0; y < r.h; ++y) {
        std::uint8_t* row = surface + std::size_t(r.y + y) * stride + std::size_t(r.x) * 4;
        std::memcpy(&backup_[std::size_t(y) * r.w * 4], row, std::size_t(r.w) * 4);
        std::uint8_t const* src =
            &image.bgra[(std::size_t(r.y + y - py) * image.width + std::size_t(r.x - px)) * 4];
        for (int x = 0; x < r.w; ++x)
            blend_premultiplied(row + x * 4, src + x * 4);
    }
    rect_ = r;
    drawn_ = true;
}

bool PointerOverlay::restore(std::uint8_t* surface, int stride, int width, int height)
{
    if (!drawn_)
        return false;
    drawn_ = false;
    if (!surface || rect_.x + rect_.w > width || rect_.y + rect_.h > height)
        return false;
    for (int y = 0; y < rect_.h; ++y)
        std::memcpy(surface + std::size_t(rect_.y + y) * stride + std::size_t(rect_.x) * 4,
                    &backup_[std::size_t(y) * rect_.w * 4], std::size_t(rect_.w) * 4);
    return true;
}

void force_opaque(std::uint8_t* data, int stride, int width, int height)
{
    if (!data)
        return;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = data + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x)
            row[x * 4 + 3] = 0xff;
    }
}

// ---------------------------------------------------------------------------

WindowCaptureFormat window_capture_format(bool allow_hdr, DisplayInfo const& display)
{
    WindowCaptureFormat f;
    if (allow_hdr && display.hdr) {
        f.dxgi_format = kDxgiFormatRgba16f;
        f.frame_format = kFrameFormatRgba16f;
        f.white_nits = display.sdr_white_nits;
    }
    return f;
}

float hdr_white_scale(float white_nits) { return white_nits > 1.0f ? white_nits / 80.0f : 1.0f; }

float srgb_to_linear(float c)
{
    if (c < 0.04045f)
        return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

PixelF pointer_shader_pixel(std::uint8_t const* bgra, bool hdr, float scale)
{
    PixelF p {bgra[2] / 255.0f, bgra[1] / 255.0f, bgra[0] / 255.0f, bgra[3] / 255.0f};
    if (hdr) {
        p.r = srgb_to_linear(p.r) * scale;
        p.g = srgb_to_linear(p.g) * scale;
        p.b = srgb_to_linear(p.b) * scale;
    }
    p.r *= p.a;
    p.g *= p.a;
    p.b *= p.a;
    return p;
}

} // namespace korvel::platform::capture
