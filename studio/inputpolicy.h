// What the program opens of a user's media file. Format detection follows
// what a file says it is: a ".mp4" that is really an HLS playlist would make
// the demuxer open other local files and network addresses. Every user file
// is opened from the local disk only, with the demuxers of the formats the
// gallery and the studio take; anything else does not open ("Format not on
// whitelist"). The same lists go to the ffmpeg program as input options.
// Raw H.264 streams (no container) open as what they are: a picture
// without a length.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace inputpolicy {

inline constexpr char kProtocols[] = "file";
inline constexpr char kFormats[] = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,wav,flac,ogg,aac,h264,image2,"
                                   "png_pipe,jpeg_pipe,webp_pipe,bmp_pipe,ffmetadata";

// The options to hand to avformat_open_input; the caller frees what is left.
inline AVDictionary* options()
{
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", kProtocols, 0);
    av_dict_set(&opts, "format_whitelist", kFormats, 0);
    return opts;
}

// avformat_open_input under the policy.
inline int open(AVFormatContext** ctx, char const* url)
{
    AVDictionary* opts = options();
    int const rc = avformat_open_input(ctx, url, nullptr, &opts);
    av_dict_free(&opts);
    return rc;
}

} // namespace inputpolicy
