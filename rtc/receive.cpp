// Receive-only H.264, H.265 and Opus tracks: webrtcbin's source pad ->
// depayloader -> appsink, with our own gate in front of the RTP session
// that lets only the agreed payload types through.
#include "rtc/handles.h"
#include "rtc/sdp.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace rtc::detail {

namespace {

bool fail(std::string* error, std::string const& text)
{
    if (error)
        *error = text;
    return false;
}

void addFormatParameters(GstStructure* s, std::string const& formatParameters)
{
    std::istringstream in(formatParameters);
    for (std::string item; std::getline(in, item, ';');) {
        auto const eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        gst_structure_set(s, item.substr(0, eq).c_str(), G_TYPE_STRING, item.substr(eq + 1).c_str(), nullptr);
    }
}

char const* codecName(VideoCodec::Name name)
{
    return name == VideoCodec::Name::H265 ? "H265" : "H264";
}

bool isH265(ReceiveState const& r, int pt)
{
    for (auto const& c : r.codecs)
        if (c.payloadType == pt)
            return c.name == VideoCodec::Name::H265;
    return false;
}

// What the gate does with one RTP packet.
enum class Verdict { Pass, Drop, Rewrite };

struct GateResult {
    Verdict verdict = Verdict::Pass;
    int rewriteTo = 0;
    ReceiveState* chose = nullptr; // set when this packet chose the depayloading
};

GateResult judge(Core* core, int pt, std::uint32_t ssrc)
{
    GateResult out;
    std::lock_guard lock(core->mutex);
    if (core->receivers.empty())
        return out; // a send-only connection: nothing of ours to gate
    ReceiveState* owner = nullptr;
    for (auto const& r : core->receivers)
        if (std::find(r->agreed.begin(), r->agreed.end(), pt) != r->agreed.end())
            owner = r.get();
    if (!owner) {
        // Counted on the track the sender's stream belongs to, else on the
        // first one.
        ReceiveState* counted = core->receivers.front().get();
        for (auto const& r : core->receivers)
            if (r->remoteSsrc.load() == ssrc)
                counted = r.get();
        counted->dropped++;
        counted->lastType = pt;
        out.verdict = Verdict::Drop;
        return out;
    }
    owner->lastType = pt;
    owner->remoteSsrc = ssrc;
    int chosen = owner->chosen.load();
    if (chosen == 0) {
        owner->chosen = pt;
        owner->chosenH265 = owner->video && isH265(*owner, pt);
        out.chose = owner;
        chosen = pt;
    }
    if (pt != chosen) {
        // The depayloading stays as chosen: another type of the same codec
        // goes on under the chosen number, another codec is dropped.
        if (owner->video && isH265(*owner, pt) != owner->chosenH265.load()) {
            owner->dropped++;
            out.verdict = Verdict::Drop;
            return out;
        }
        out.verdict = Verdict::Rewrite;
        out.rewriteTo = chosen;
    }
    owner->rtp++;
    return out;
}

// False when the packet is to be dropped; `buffer` may be replaced.
bool gate(Core* core, GstBuffer** buffer)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(*buffer, GST_MAP_READ, &rtp))
        return false; // not RTP: nothing a depayloader could take
    int const pt = gst_rtp_buffer_get_payload_type(&rtp);
    std::uint32_t const ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    GateResult const result = judge(core, pt, ssrc);
    if (result.chose)
        core->fire(result.chose->onPayloadType, result.chose->chosen.load());
    if (result.verdict == Verdict::Drop)
        return false;
    if (result.verdict == Verdict::Rewrite) {
        *buffer = gst_buffer_make_writable(*buffer);
        if (gst_rtp_buffer_map(*buffer, GST_MAP_READWRITE, &rtp)) {
            gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(result.rewriteTo));
            gst_rtp_buffer_unmap(&rtp);
        }
    }
    return true;
}

gboolean gateListItem(GstBuffer** buffer, guint, gpointer data)
{
    if (!gate(static_cast<Core*>(data), buffer)) {
        gst_buffer_unref(*buffer);
        *buffer = nullptr;
    }
    return TRUE;
}

GstPadProbeReturn rtpGateProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!gate(core, &buffer)) {
            return GST_PAD_PROBE_DROP;
        }
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        gst_buffer_list_foreach(list, gateListItem, core);
        GST_PAD_PROBE_INFO_DATA(info) = list;
        if (gst_buffer_list_length(list) == 0)
            return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn rtcpCountProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        core->rtcpPackets++;
    else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        core->rtcpPackets += gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    return GST_PAD_PROBE_OK;
}

void onRtpbinPad(GstElement*, GstPad* pad, gpointer data)
{
    gchar* name = gst_pad_get_name(pad);
    std::string const n = name ? name : "";
    g_free(name);
    auto const type = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    if (n.rfind("recv_rtp_sink_", 0) == 0)
        gst_pad_add_probe(pad, type, rtpGateProbe, data, nullptr);
    else if (n.rfind("recv_rtcp_sink_", 0) == 0)
        gst_pad_add_probe(pad, type, rtcpCountProbe, data, nullptr);
}

void onWebrtcPad(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
        static_cast<Core*>(data)->receivePad(pad);
}

void noteTime(ReceiveState* r, GstBuffer* buffer)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return;
    std::uint32_t const ts = gst_rtp_buffer_get_timestamp(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    std::lock_guard lock(r->timesMutex);
    r->lastTimestamp = ts;
    if (!r->times.empty() && r->times.back().second == ts)
        return;
    r->times.emplace_back(GST_BUFFER_PTS(buffer), ts);
    if (r->times.size() > 256)
        r->times.erase(r->times.begin(), r->times.begin() + 128);
}

GstPadProbeReturn depayInProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* r = static_cast<ReceiveState*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        noteTime(r, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            noteTime(r, gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
}

// The RTP timestamp of a unit the depayloader gives out. Units leave in
// the order of their frames, so the frames noted are taken from the front:
// the first one with the unit's buffer time (frames of a burst may share
// one), else the nearest.
std::uint32_t timestampOf(ReceiveState* r, GstClockTime pts)
{
    std::lock_guard lock(r->timesMutex);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || r->times.empty())
        return r->lastTimestamp;
    std::size_t best = 0;
    GstClockTime bestGap = GST_CLOCK_TIME_NONE;
    for (std::size_t i = 0; i < r->times.size(); ++i) {
        GstClockTime const t = r->times[i].first;
        GstClockTime const gap = t > pts ? t - pts : pts - t;
        if (gap < bestGap) {
            bestGap = gap;
            best = i;
            if (gap == 0)
                break;
        }
    }
    std::uint32_t const ts = r->times[best].second;
    r->times.erase(r->times.begin(), r->times.begin() + static_cast<long>(best) + 1);
    return ts;
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data)
{
    auto* r = static_cast<ReceiveState*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::uint32_t const ts = timestampOf(r, GST_BUFFER_PTS(buffer));
        r->units++;
        r->bytes += map.size;
        r->core->fire(r->onFrame, static_cast<std::uint8_t const*>(map.data), static_cast<std::size_t>(map.size), ts);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Adds and starts `elements`, linked in order after `pad`.
bool linkChain(GstElement* pipeline, GstPad* pad, std::vector<GstElement*> const& elements)
{
    for (GstElement* e : elements)
        gst_bin_add(GST_BIN(pipeline), e);
    for (std::size_t i = 1; i < elements.size(); ++i)
        if (!gst_element_link(elements[i - 1], elements[i]))
            return false;
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
    GstPad* sink = gst_element_get_static_pad(elements.front(), "sink");
    GstPadLinkReturn const linked = gst_pad_link(pad, sink);
    gst_object_unref(sink);
    return linked == GST_PAD_LINK_OK;
}

} // namespace

gboolean addRemb(Core* core, GObject* session, GstBuffer* buffer)
{
    std::uint32_t const bitrate = core->rembBitrate.load();
    if (bitrate == 0)
        return FALSE;
    std::vector<std::uint32_t> ssrcs;
    {
        std::lock_guard lock(core->mutex);
        for (auto const& r : core->receivers)
            if (r->video && r->remoteSsrc.load() != 0)
                ssrcs.push_back(r->remoteSsrc.load());
    }
    if (ssrcs.empty())
        return FALSE;
    guint ownSsrc = 0;
    g_object_get(session, "internal-ssrc", &ownSsrc, nullptr);
    std::uint32_t mantissa = bitrate;
    std::uint8_t exponent = 0;
    while (mantissa > 0x3ffff) {
        mantissa >>= 1;
        ++exponent;
    }
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp))
        return FALSE;
    GstRTCPPacket packet;
    bool added = false;
    if (gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_PSFB, &packet)) {
        gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_PSFB_TYPE_AFB);
        gst_rtcp_packet_fb_set_sender_ssrc(&packet, ownSsrc);
        gst_rtcp_packet_fb_set_media_ssrc(&packet, 0);
        if (gst_rtcp_packet_fb_set_fci_length(&packet, static_cast<guint16>(2 + ssrcs.size()))) {
            guint8* fci = gst_rtcp_packet_fb_get_fci(&packet);
            std::memcpy(fci, "REMB", 4);
            fci[4] = static_cast<guint8>(ssrcs.size());
            fci[5] = static_cast<guint8>((exponent << 2) | ((mantissa >> 16) & 0x3));
            fci[6] = static_cast<guint8>((mantissa >> 8) & 0xff);
            fci[7] = static_cast<guint8>(mantissa & 0xff);
            for (std::size_t i = 0; i < ssrcs.size(); ++i)
                GST_WRITE_UINT32_BE(fci + 8 + 4 * i, ssrcs[i]);
            added = true;
        } else {
            gst_rtcp_packet_remove(&packet);
        }
    }
    gst_rtcp_buffer_unmap(&rtcp);
    return added;
}

void Core::watchRtpbin()
{
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
        g_signal_connect(rtpbin, "pad-added", G_CALLBACK(onRtpbinPad), this);
        gst_object_unref(rtpbin);
    }
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onWebrtcPad), this);
}

void Core::applyAgreedTypes(std::string const& answer)
{
    auto const sections = sdp::sections(answer);
    std::lock_guard lock(mutex);
    for (auto const& r : receivers) {
        r->agreed.clear();
        for (auto const& s : sections) {
            if (s.mid != r->mid || s.rejected)
                continue;
            for (int pt : s.formats) {
                bool ours = r->video ? std::any_of(r->codecs.begin(), r->codecs.end(),
                                                   [pt](VideoCodec const& c) { return c.payloadType == pt; })
                                     : pt == r->audioType;
                if (ours)
                    r->agreed.push_back(pt);
            }
        }
    }
}

void Core::receivePad(GstPad* pad)
{
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver"))
        g_object_get(pad, "transceiver", &transceiver, nullptr);
    std::shared_ptr<ReceiveState> r;
    {
        std::lock_guard lock(mutex);
        for (auto const& candidate : receivers)
            if (candidate->transceiver == transceiver)
                r = candidate;
    }
    if (transceiver)
        gst_object_unref(transceiver);
    if (!r || r->depay) {
        // Not a stream of ours, or a second one of the same track: taken
        // and dropped so that it does not stall the pipeline.
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        linkChain(pipeline, pad, {sink});
        return;
    }
    std::vector<GstElement*> chain;
    std::string caps;
    if (!r->video) {
        r->depay = gst_element_factory_make("rtpopusdepay", nullptr);
    } else if (r->chosenH265) {
        r->depay = gst_element_factory_make("rtph265depay", nullptr);
        caps = "video/x-h265,stream-format=byte-stream,alignment=au";
    } else {
        r->depay = gst_element_factory_make("rtph264depay", nullptr);
        caps = "video/x-h264,stream-format=byte-stream,alignment=au";
    }
    r->sink = gst_element_factory_make("appsink", nullptr);
    if (!r->depay || !r->sink) {
        runtime::log("GStreamer lacks the depayloader or appsink for %s", r->mid.c_str());
        return;
    }
    chain.push_back(r->depay);
    if (!caps.empty()) {
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstCaps* c = gst_caps_from_string(caps.c_str());
        g_object_set(filter, "caps", c, nullptr);
        gst_caps_unref(c);
        chain.push_back(filter);
    }
    g_object_set(r->sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(r->sink), &callbacks, r.get(), nullptr);
    chain.push_back(r->sink);
    GstPad* depaySink = gst_element_get_static_pad(r->depay, "sink");
    gst_pad_add_probe(depaySink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      depayInProbe, r.get(), nullptr);
    gst_object_unref(depaySink);
    if (!linkChain(pipeline, pad, chain))
        runtime::log("the depayloader of %s does not link", r->mid.c_str());
}

namespace {

std::shared_ptr<ReceiveTrack> addReceiver(std::shared_ptr<Core> const& core, std::shared_ptr<ReceiveState> r,
                                          GstCaps* caps, std::string* error)
{
    auto refuse = [&](std::string const& text) -> std::shared_ptr<ReceiveTrack> {
        gst_caps_unref(caps);
        fail(error, text);
        return nullptr;
    };
    {
        std::lock_guard lock(core->mutex);
        if (core->offered || core->tornDown)
            return refuse("tracks are added before the offer");
        std::vector<int> mine = r->video ? std::vector<int>{} : std::vector<int>{r->audioType};
        for (auto const& c : r->codecs)
            mine.push_back(c.payloadType);
        for (auto const& other : core->receivers) {
            if (other->mid == r->mid)
                return refuse("the media id " + r->mid + " is taken");
            for (int pt : mine)
                if (pt == other->audioType ||
                    std::any_of(other->codecs.begin(), other->codecs.end(),
                                [pt](VideoCodec const& c) { return c.payloadType == pt; }))
                    return refuse("the payload type " + std::to_string(pt) + " is taken");
        }
        for (auto const& t : core->tracks)
            if (t->video.mid == r->mid)
                return refuse("the media id " + r->mid + " is taken");
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(core->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                          &transceiver);
    gst_caps_unref(caps);
    if (!transceiver) {
        fail(error, "webrtcbin gives no transceiver for " + r->mid);
        return nullptr;
    }
    r->transceiver = transceiver;
    gst_object_unref(transceiver); // webrtcbin keeps its own reference
    {
        std::lock_guard lock(core->mutex);
        core->receivers.push_back(r);
    }
    return std::make_shared<ReceiveHandle>(core, r);
}

bool validMid(std::string const& mid)
{
    if (mid.empty() || mid.size() > 32)
        return false;
    return std::all_of(mid.begin(), mid.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

} // namespace

std::shared_ptr<ReceiveTrack> PeerConnectionHandle::addReceiveVideo(ReceiveVideoDescription const& video,
                                                                   std::string* error)
{
    if (!validMid(video.mid)) {
        fail(error, "a track needs a media id of letters, digits, '-' or '_'");
        return nullptr;
    }
    if (video.codecs.empty()) {
        fail(error, "a receive-only video track needs at least one codec");
        return nullptr;
    }
    GstCaps* caps = gst_caps_new_empty();
    for (std::size_t i = 0; i < video.codecs.size(); ++i) {
        VideoCodec const& c = video.codecs[i];
        bool const repeated = std::any_of(video.codecs.begin(), video.codecs.begin() + static_cast<long>(i),
                                          [&](VideoCodec const& o) { return o.payloadType == c.payloadType; });
        if (c.payloadType < 96 || c.payloadType > 127 || repeated) {
            gst_caps_unref(caps);
            fail(error, "each codec needs a dynamic payload type of its own (96 to 127)");
            return nullptr;
        }
        GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                            G_TYPE_STRING, codecName(c.name), "payload", G_TYPE_INT, c.payloadType,
                                            "clock-rate", G_TYPE_INT, 90000, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE,
                                            "a-mid", G_TYPE_STRING, video.mid.c_str(), nullptr);
        addFormatParameters(s, c.formatParameters);
        gst_caps_append_structure(caps, s);
    }
    auto r = std::make_shared<ReceiveState>();
    r->core = core_.get();
    r->video = true;
    r->mid = video.mid;
    r->codecs = video.codecs;
    return addReceiver(core_, r, caps, error);
}

std::shared_ptr<ReceiveTrack> PeerConnectionHandle::addReceiveAudio(ReceiveAudioDescription const& audio,
                                                                   std::string* error)
{
    if (!validMid(audio.mid)) {
        fail(error, "a track needs a media id of letters, digits, '-' or '_'");
        return nullptr;
    }
    if (audio.payloadType < 96 || audio.payloadType > 127) {
        fail(error, "a dynamic payload type (96 to 127) is needed");
        return nullptr;
    }
    GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                                        G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT, audio.payloadType,
                                        "clock-rate", G_TYPE_INT, 48000, "encoding-params", G_TYPE_STRING, "2",
                                        "a-mid", G_TYPE_STRING, audio.mid.c_str(), nullptr);
    addFormatParameters(s, audio.formatParameters);
    GstCaps* caps = gst_caps_new_empty();
    gst_caps_append_structure(caps, s);
    auto r = std::make_shared<ReceiveState>();
    r->core = core_.get();
    r->video = false;
    r->mid = audio.mid;
    r->audioType = audio.payloadType;
    return addReceiver(core_, r, caps, error);
}

std::string ReceiveHandle::mid() const
{
    return state_->mid;
}

ReceiveStats ReceiveHandle::stats() const
{
    ReceiveStats s;
    s.rtpPackets = state_->rtp;
    s.rtcpPackets = core_->rtcpPackets;
    s.droppedPackets = state_->dropped;
    s.units = state_->units;
    s.bytes = state_->bytes;
    s.lastPayloadType = state_->lastType;
    s.payloadType = state_->chosen;
    return s;
}

void ReceiveHandle::onPayloadType(std::function<void(int)> callback)
{
    core_->setCallback(state_->onPayloadType, std::move(callback));
}

void ReceiveHandle::onFrame(std::function<void(std::uint8_t const*, std::size_t, std::uint32_t)> callback)
{
    core_->setCallback(state_->onFrame, std::move(callback));
}

bool ReceiveHandle::requestKeyframe(std::string* error)
{
    GstPad* pad = nullptr;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->tornDown || core_->state == State::Closed)
            return fail(error, "the connection is closed");
        if (!state_->video)
            return fail(error, "an audio track has no key frames");
        if (state_->depay)
            pad = gst_element_get_static_pad(state_->depay, "sink");
    }
    if (!pad)
        return fail(error, "no media has arrived yet");
    // Sent up from the depayloader's input: the RTP session turns it into a
    // PLI to the sender.
    bool const sent =
        gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
    gst_object_unref(pad);
    return sent ? true : fail(error, "the request did not reach the RTP session");
}

bool ReceiveHandle::requestBitrate(std::uint32_t bitsPerSecond, std::string* error)
{
    if (!state_->video)
        return fail(error, "an audio track takes no bit rate request");
    std::unique_lock lock(core_->mutex);
    if (core_->tornDown || core_->state == State::Closed)
        return fail(error, "the connection is closed");
    if (state_->remoteSsrc.load() == 0)
        return fail(error, "no media has arrived yet");
    core_->watchSessionLocked();
    if (!core_->rtpSession)
        return fail(error, "the media session is not there");
    core_->rembBitrate = bitsPerSecond;
    // The REMB rides on every RTCP packet from now on; the first one is
    // asked for at once (feedback may go early) instead of waiting up to a
    // whole report interval, several seconds.
    GObject* const session = G_OBJECT(g_object_ref(core_->rtpSession));
    lock.unlock();
    g_signal_emit_by_name(session, "send-rtcp", guint64(20 * GST_MSECOND));
    g_object_unref(session);
    return true;
}

} // namespace rtc::detail
