// The calls through which the webcam worker reaches its device: the URL of a
// camera by name and FFmpeg's open, stream information, read and close. The
// worker uses FFmpeg's own unless a test has put its scripted input in place
// (facecam/dasmincamera_inspector.h).
#pragma once

#include <optional>
#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVInputFormat;
struct AVPacket;

class DasminCameraInput {
public:
    virtual ~DasminCameraInput() = default;

    virtual std::optional<std::string> url(std::string const& name);
    // As avformat_open_input: `*ctx` is allocated by the caller and freed on
    // failure.
    virtual int open(AVFormatContext** ctx, char const* url, AVInputFormat const* format, AVDictionary** options);
    virtual int findStreamInfo(AVFormatContext* ctx);
    virtual int readFrame(AVFormatContext* ctx, AVPacket* packet);
    virtual void close(AVFormatContext** ctx);

    // FFmpeg's own.
    static DasminCameraInput& system();
};
