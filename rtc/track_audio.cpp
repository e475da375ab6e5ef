// Opus tracks that send: appsrc -> rtpopuspay -> capssetter -> webrtcbin,
// send only or send and receive (the peer's Opus then takes the receive
// side's path of an Opus receive track).
#include "rtc/handles.h"

#include <random>
#include <sstream>

namespace rtc::detail {

namespace {

bool fail(std::string* error, std::string const& text)
{
    if (error)
        *error = text;
    return false;
}

// The section's caps: codec, clock, channels, the fmtp parameters, SSRC.
GstCaps* opusCaps(AudioDescription const& a)
{
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                                        G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT, a.payloadType, "clock-rate",
                                        G_TYPE_INT, 48000, "encoding-params", G_TYPE_STRING, "2", "ssrc", G_TYPE_UINT,
                                        a.ssrc, "a-mid", G_TYPE_STRING, a.mid.c_str(), nullptr);
    std::istringstream in(a.formatParameters);
    for (std::string item; std::getline(in, item, ';');)
        if (auto const eq = item.find('='); eq != std::string::npos && eq > 0)
            gst_caps_set_simple(caps, item.substr(0, eq).c_str(), G_TYPE_STRING, item.substr(eq + 1).c_str(), nullptr);
    return caps;
}

} // namespace

std::shared_ptr<Track> PeerConnectionHandle::addAudioTrack(AudioDescription const& given,
                                                          std::shared_ptr<ReceiveTrack>* received,
                                                          std::string* error)
{
    auto refuse = [error](std::string const& text) -> std::shared_ptr<Track> {
        fail(error, text);
        return nullptr;
    };
    AudioDescription a = given;
    if (a.mid.empty())
        return refuse("a track needs a media id");
    if (a.payloadType < 96 || a.payloadType > 127)
        return refuse("a dynamic payload type (96 to 127) is needed");
    {
        std::lock_guard lock(core_->mutex);
        if (core_->offered || core_->tornDown)
            return refuse("tracks are added before the offer");
        for (auto const& t : core_->tracks)
            if (t->video.mid == a.mid)
                return refuse("the media id " + a.mid + " is taken");
        for (auto const& r : core_->receivers)
            if (r->mid == a.mid)
                return refuse("the media id " + a.mid + " is taken");
    }
    if (a.ssrc == 0)
        a.ssrc = std::random_device{}() | 1u;

    auto t = std::make_shared<TrackState>();
    t->core = core_.get();
    t->audio = true;
    t->video.mid = a.mid;
    t->video.payloadType = a.payloadType;
    t->video.formatParameters = a.formatParameters;
    t->video.ssrc = a.ssrc;
    t->video.cname = a.cname;
    t->video.msid = a.msid;
    t->video.trackId = a.trackId;
    t->appsrc = gst_element_factory_make("appsrc", nullptr);
    t->pay = gst_element_factory_make("rtpopuspay", nullptr);
    t->setter = gst_element_factory_make("capssetter", nullptr);
    if (!t->appsrc || !t->pay || !t->setter)
        return refuse("GStreamer lacks appsrc, rtpopuspay or capssetter");
    GstCaps* srcCaps =
        gst_caps_from_string("audio/x-opus,rate=(int)48000,channels=(int)2,channel-mapping-family=(int)0");
    g_object_set(t->appsrc, "caps", srcCaps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", FALSE,
                 "max-bytes", guint64(1024 * 1024), "block", FALSE, nullptr);
    gst_util_set_object_arg(G_OBJECT(t->appsrc), "leaky-type", "downstream");
    gst_caps_unref(srcCaps);
    g_object_set(t->pay, "pt", guint(a.payloadType), "ssrc", a.ssrc, nullptr);
    // The payloader writes its own view of the stream (sprop-stereo and
    // the like); the section's parameters are what the peer is told.
    {
        std::string fields = "application/x-rtp";
        std::istringstream in(a.formatParameters);
        for (std::string item; std::getline(in, item, ';');)
            if (auto const eq = item.find('='); eq != std::string::npos && eq > 0)
                fields += "," + item.substr(0, eq) + "=(string)" + item.substr(eq + 1);
        if (GstCaps* merged = gst_caps_from_string(fields.c_str())) {
            g_object_set(t->setter, "caps", merged, "join", TRUE, "replace", FALSE, nullptr);
            gst_caps_unref(merged);
        }
    }

    GstCaps* rtp = opusCaps(a);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    std::string linkError;
    bool const linked = linkSendChain(core_, t, {t->appsrc, t->pay, t->setter}, rtp,
                                      received ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV
                                               : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                                      &transceiver, &linkError);
    gst_caps_unref(rtp);
    if (!linked)
        return refuse(linkError);
    if (received) {
        auto r = std::make_shared<ReceiveState>();
        r->core = core_.get();
        r->video = false;
        r->mid = a.mid;
        r->audioType = a.payloadType;
        r->transceiver = transceiver;
        {
            std::lock_guard lock(core_->mutex);
            core_->receivers.push_back(r);
        }
        *received = std::make_shared<ReceiveHandle>(core_, r);
    }
    return std::make_shared<TrackHandle>(core_, t);
}

} // namespace rtc::detail
