// Send-only H.264: appsrc -> h264parse -> rtph264pay -> webrtcbin.
#include "rtc/handles.h"
#include "rtc/playout_delay.h"
#include "rtc/sdp.h"

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include <algorithm>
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

// Stamps a buffer made a line earlier, before anyone else holds it.
// GStreamer takes its buffers from GLib's slice allocator, which carves them
// from pages that any thread may have allocated and hands them out under a
// lock of GLib's own that the thread sanitizer cannot see; a sender's first
// write to a fresh buffer then looks like a race with the page's allocation
// on another sender's thread. Like GStreamer's own writes to the buffer, these
// two are left out of its checks.
__attribute__((no_sanitize_thread)) void stamp(GstBuffer* buffer, GstClockTime time)
{
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DTS(buffer) = time;
}

// The RTP caps of the track: codec, format parameters, feedback and SSRC.
GstCaps* rtpCaps(VideoDescription const& v)
{
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, "H264", "payload", G_TYPE_INT, v.payloadType, "clock-rate",
                                        G_TYPE_INT, 90000, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE,
                                        "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, "ssrc", G_TYPE_UINT, v.ssrc,
                                        "a-mid", G_TYPE_STRING, v.mid.c_str(), nullptr);
    if (v.playoutDelayId > 0)
        gst_caps_set_simple(caps, ("extmap-" + std::to_string(v.playoutDelayId)).c_str(), G_TYPE_STRING,
                            kPlayoutDelayUri, nullptr);
    std::istringstream in(v.formatParameters);
    std::string item;
    while (std::getline(in, item, ';')) {
        auto const eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        gst_caps_set_simple(caps, item.substr(0, eq).c_str(), G_TYPE_STRING, item.substr(eq + 1).c_str(), nullptr);
    }
    return caps;
}

void countPacket(TrackState* t, GstBuffer* buffer)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return;
    std::size_t const payload = gst_rtp_buffer_get_payload_len(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    t->packets++;
    t->bytes += payload;
    std::size_t largest = t->largestPayload.load();
    while (payload > largest && !t->largestPayload.compare_exchange_weak(largest, payload)) {
    }
}

GstPadProbeReturn payloadProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* t = static_cast<TrackState*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        countPacket(t, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            countPacket(t, gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
}

// The peer's PLI or FIR comes up from the RTP session as a force-key-unit
// event.
GstPadProbeReturn keyUnitProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* t = static_cast<TrackState*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && gst_video_event_is_force_key_unit(event)) {
        t->keyframeRequests++;
        t->core->fire(t->onKeyframe);
    }
    return GST_PAD_PROBE_OK;
}

// The buffer time of a unit the sender timed at `seconds` on its own clock.
// webrtcbin holds each buffer until the pipeline's clock reaches it
// (clocksync before the RTP session), and the pipeline's clock starts with
// the connection: a sender whose times count from an earlier start (a
// recording that ran before the friend joined) would have every unit wait
// that long, and a paced track's sending thread with it. The first unit is
// placed on the clock's present; later ones keep their spacing from it, and
// one that would lie ahead of the clock (it came sooner after the previous
// one than their times say) moves the placement back, so that no unit
// waits.
GstClockTime bufferTime(Core& core, TrackState& t, double seconds)
{
    GstClockTimeDiff const own = seconds > 0 ? GstClockTimeDiff(seconds * GST_SECOND) : 0;
    GstClock* clock = gst_element_get_clock(core.pipeline);
    if (!clock)
        return GstClockTime(own);
    GstClockTime const now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime const base = gst_element_get_base_time(core.pipeline);
    GstClockTimeDiff const running = now > base ? GstClockTimeDiff(now - base) : 0;
    std::lock_guard lock(t.timeMutex);
    if (!t.timePlaced || own + t.timeOffset > running) {
        t.timeOffset = running - own;
        t.timePlaced = true;
    }
    return GstClockTime(std::max<GstClockTimeDiff>(own + t.timeOffset, 0));
}

} // namespace

bool linkSendChain(std::shared_ptr<Core> const& core, std::shared_ptr<TrackState> const& t,
                   std::vector<GstElement*> const& elements, GstCaps* rtp, GstWebRTCRTPTransceiverDirection direction,
                   GstWebRTCRTPTransceiver** transceiverOut, std::string* error)
{
    VideoDescription const& v = t->video;
    gst_object_ref(t->appsrc); // released with the connection's state
    for (GstElement* e : elements)
        gst_bin_add(GST_BIN(core->pipeline), e);
    for (std::size_t i = 1; i < elements.size(); ++i)
        if (!gst_element_link(elements[i - 1], elements[i]))
            return fail(error, "the elements of the track do not link");

    GstPadTemplate* templ = gst_element_get_pad_template(core->webrtc, "sink_%u");
    GstPad* sink = gst_element_request_pad(core->webrtc, templ, nullptr, rtp);
    if (!sink)
        return fail(error, "webrtcbin gives no sink pad for the track");
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "msid") && !v.msid.empty())
        g_object_set(sink, "msid", v.msid.c_str(), nullptr);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        gchar* name = gst_object_get_name(GST_OBJECT(transceiver));
        t->transceiverName = name ? name : "";
        g_free(name);
        t->trackId = v.trackId;
        g_object_set(transceiver, "direction", direction, "codec-preferences", rtp, "do-nack", !t->audio, nullptr);
        if (transceiverOut)
            *transceiverOut = transceiver; // webrtcbin keeps its own reference
        gst_object_unref(transceiver);
    }
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(core->webrtc), "rtpbin")) {
        if (!v.cname.empty()) {
            GstStructure* sdes = gst_structure_new("application/x-rtp-source-sdes", "cname", G_TYPE_STRING,
                                                   v.cname.c_str(), nullptr);
            g_object_set(rtpbin, "sdes", sdes, nullptr);
            gst_structure_free(sdes);
        }
        gst_object_unref(rtpbin);
    }
    GstPad* lastSrc = gst_element_get_static_pad(elements.back(), "src");
    GstPadLinkReturn const linked = gst_pad_link(lastSrc, sink);
    gst_object_unref(lastSrc);
    GstPad* paySrc = gst_element_get_static_pad(t->pay, "src");
    gst_pad_add_probe(paySrc, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      payloadProbe, t.get(), nullptr);
    // After the count, so that a held packet is counted once.
    gst_pad_add_probe(paySrc, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      packetHookProbe, t.get(), nullptr);
    if (GstPad* peer = gst_pad_get_peer(paySrc))
        t->sendOnPad = peer; // released with the connection's state
    if (!t->audio)
        gst_pad_add_probe(paySrc, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, keyUnitProbe, t.get(), nullptr);
    gst_object_unref(paySrc);
    gst_object_unref(sink);
    if (linked != GST_PAD_LINK_OK)
        return fail(error, "the payloader does not link to webrtcbin");
    for (GstElement* e : elements)
        gst_element_sync_state_with_parent(e);
    std::lock_guard lock(core->mutex);
    core->tracks.push_back(t);
    return true;
}

std::shared_ptr<Track> PeerConnectionHandle::addTrack(VideoDescription const& given, std::string* error)
{
    auto refuse = [error](std::string const& text) -> std::shared_ptr<Track> {
        fail(error, text);
        return nullptr;
    };
    {
        std::lock_guard lock(core_->mutex);
        if (core_->offered || core_->tornDown)
            return refuse("tracks are added before the offer");
    }
    VideoDescription v = given;
    if (v.mid.empty())
        return refuse("a track needs a media id");
    if (v.payloadType < 96 || v.payloadType > 127)
        return refuse("a dynamic payload type (96 to 127) is needed");
    if (v.playoutDelayId > 14 || v.playoutDelayMin < 0 || v.playoutDelayMin > 4095 || v.playoutDelayMax < 0 ||
        v.playoutDelayMax > 4095)
        return refuse("the playout-delay extension needs an id of 1 to 14 and bounds of 0 to 4095");
    if (v.ssrc == 0)
        v.ssrc = std::random_device{}() | 1u;

    auto t = std::make_shared<TrackState>();
    t->core = core_.get();
    t->video = v;
    t->appsrc = gst_element_factory_make("appsrc", nullptr);
    t->parse = gst_element_factory_make("h264parse", nullptr);
    t->pay = gst_element_factory_make("rtph264pay", nullptr);
    // The payloader writes the profile-level-id of the stream's SPS (an
    // encoder's constrained baseline is often 42c0..); the peer is told
    // what the track announces, so the caps say that too.
    t->setter = gst_element_factory_make("capssetter", nullptr);
    if (!t->appsrc || !t->parse || !t->pay || !t->setter)
        return refuse("GStreamer lacks appsrc, h264parse, rtph264pay or capssetter");

    std::string caps = "video/x-h264,stream-format=byte-stream,alignment=au";
    if (std::string const profile = sdp::h264ProfileCaps(v.formatParameters); !profile.empty())
        caps += "," + profile;
    GstCaps* srcCaps = gst_caps_from_string(caps.c_str());
    g_object_set(t->appsrc, "caps", srcCaps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", FALSE,
                 "max-bytes", guint64(16 * 1024 * 1024), "block", FALSE, nullptr);
    gst_util_set_object_arg(G_OBJECT(t->appsrc), "leaky-type", "downstream");
    gst_caps_unref(srcCaps);
    g_object_set(t->parse, "config-interval", -1, nullptr);
    // The MTU counts the 12-byte RTP header.
    g_object_set(t->pay, "pt", guint(v.payloadType), "ssrc", v.ssrc, "mtu", guint(kVideoPayloadMax + 12),
                 "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(t->pay), "aggregate-mode", "zero-latency");
    if (v.playoutDelayId > 0) {
        GstRTPHeaderExtension* delay = makePlayoutDelay(v.playoutDelayId, v.playoutDelayMin, v.playoutDelayMax);
        g_signal_emit_by_name(t->pay, "add-extension", delay);
        gst_object_unref(delay);
    }
    {
        std::string fields = "application/x-rtp";
        std::istringstream in(v.formatParameters);
        for (std::string item; std::getline(in, item, ';');)
            if (auto const eq = item.find('='); eq != std::string::npos && eq > 0)
                fields += "," + item.substr(0, eq) + "=(string)" + item.substr(eq + 1);
        GstCaps* merged = gst_caps_from_string(fields.c_str());
        if (merged) {
            g_object_set(t->setter, "caps", merged, "join", TRUE, "replace", FALSE, nullptr);
            gst_caps_unref(merged);
        }
    }

    GstCaps* rtp = rtpCaps(v);
    std::string linkError;
    bool const linked = linkSendChain(core_, t, {t->appsrc, t->parse, t->pay, t->setter}, rtp,
                                      GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr, &linkError);
    gst_caps_unref(rtp);
    if (!linked)
        return refuse(linkError);
    return std::make_shared<TrackHandle>(core_, t);
}

bool TrackHandle::send(std::uint8_t const* data, std::size_t size, double seconds, std::string* error)
{
    if (!state_->open)
        return fail(error, "the track is not open");
    if (!data || size == 0)
        return fail(error, "an empty access unit");
    GstBuffer* buffer = gst_buffer_new_memdup(data, size);
    stamp(buffer, bufferTime(*core_, *state_, seconds));
    if (gst_app_src_push_buffer(GST_APP_SRC(state_->appsrc), buffer) != GST_FLOW_OK)
        return fail(error, "the track's pipeline does not take data");
    state_->frames++;
    return true;
}

bool TrackHandle::isOpen() const
{
    return state_->open;
}

std::string TrackHandle::mid() const
{
    return state_->video.mid;
}

TrackStats TrackHandle::stats() const
{
    TrackStats s;
    s.framesSent = state_->frames;
    s.packetsSent = state_->packets;
    s.bytesSent = state_->bytes;
    s.keyframeRequests = state_->keyframeRequests;
    s.largestPayload = state_->largestPayload;
    std::lock_guard lock(core_->mutex);
    if (core_->rtxSender) {
        guint n = 0;
        g_object_get(core_->rtxSender, "num-rtx-packets", &n, nullptr);
        s.retransmitted = n;
    }
    return s;
}

void TrackHandle::onOpen(std::function<void()> callback)
{
    core_->setCallback(state_->onOpen, std::move(callback));
}

void TrackHandle::onClosed(std::function<void()> callback)
{
    core_->setCallback(state_->onClosed, std::move(callback));
}

void TrackHandle::onKeyframeRequest(std::function<void()> callback)
{
    core_->setCallback(state_->onKeyframe, std::move(callback));
}

} // namespace rtc::detail
