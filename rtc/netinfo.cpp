// Candidate gathering with its cap, the offer with its candidates inside,
// the round-trip time from receiver reports and the selected pair's types.
#include "rtc/handles.h"

#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/webrtc/ice.h>
#include <gst/webrtc/icetransport.h>

#include <chrono>
#include <cstring>

namespace rtc::detail {

namespace {

using WeakCore = std::weak_ptr<Core>;

long long nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

gboolean onGatheringCap(gpointer data)
{
    if (auto core = static_cast<WeakCore*>(data)->lock())
        core->setGathering(GatheringState::Complete, true);
    return G_SOURCE_REMOVE;
}

void freeWeakCore(gpointer data)
{
    delete static_cast<WeakCore*>(data);
}

void onReceivingRtcp(GObject*, GstBuffer* buffer, gpointer data)
{
    static_cast<Core*>(data)->noteReceivedReports(buffer);
}

gboolean onSendingRtcp(GObject* session, GstBuffer* buffer, gboolean, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    core->noteSentReports(buffer);
    return addRemb(core, session, buffer);
}

void onSelectedPairChange(GstWebRTCICETransport*, gpointer data)
{
    static_cast<Core*>(data)->readSelectedPair();
}

CandidateType typeOf(char const* name)
{
    if (!name)
        return CandidateType::Unknown;
    if (std::strcmp(name, "host") == 0)
        return CandidateType::Host;
    if (std::strcmp(name, "srflx") == 0)
        return CandidateType::ServerReflexive;
    if (std::strcmp(name, "prflx") == 0)
        return CandidateType::PeerReflexive;
    if (std::strcmp(name, "relay") == 0)
        return CandidateType::Relayed;
    return CandidateType::Unknown;
}

// The ICE transport under a DTLS transport (a reference), or null.
GObject* iceOf(GObject* dtls)
{
    GObject* ice = nullptr;
    if (dtls && g_object_class_find_property(G_OBJECT_GET_CLASS(dtls), "transport"))
        g_object_get(dtls, "transport", &ice, nullptr);
    return ice;
}

// The bundle's ICE transport: the first transceiver's, or the data
// channels' when there is no media.
GObject* bundleTransport(GstElement* webrtc)
{
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceiver", 0, &transceiver);
    GObject* ice = nullptr;
    if (transceiver) {
        GObject* sender = nullptr;
        g_object_get(transceiver, "sender", &sender, nullptr);
        GObject* receiver = nullptr;
        if (!sender)
            g_object_get(transceiver, "receiver", &receiver, nullptr);
        if (GObject* rtp = sender ? sender : receiver) {
            GObject* dtls = nullptr;
            g_object_get(rtp, "transport", &dtls, nullptr);
            ice = iceOf(dtls);
            if (dtls)
                g_object_unref(dtls);
            g_object_unref(rtp);
        }
        gst_object_unref(transceiver);
    }
    if (!ice) {
        GObject* sctp = nullptr;
        g_object_get(webrtc, "sctp-transport", &sctp, nullptr);
        if (sctp) {
            GObject* dtls = nullptr;
            g_object_get(sctp, "transport", &dtls, nullptr);
            ice = iceOf(dtls);
            if (dtls)
                g_object_unref(dtls);
            g_object_unref(sctp);
        }
    }
    return ice;
}

} // namespace

void Core::onIceGatheringState()
{
    GstWebRTCICEGatheringState s = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &s, nullptr);
    if (s == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING)
        setGathering(GatheringState::InProgress);
    else if (s == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        setGathering(GatheringState::Complete);
}

void Core::startGatheringCap()
{
    GSource* source = g_timeout_source_new(kGatheringCapMs);
    g_source_set_callback(source, onGatheringCap, new WeakCore(weak_from_this()), freeWeakCore);
    // Attached under the lock: once `gatheringCap` holds it, a close or the
    // end of gathering on another thread destroys it and drops the
    // reference it holds, which before its attachment was the only one.
    std::lock_guard lock(mutex);
    if (tornDown || gathering == GatheringState::Complete || gatheringCap) {
        g_source_unref(source);
        return;
    }
    gatheringCap = source;
    g_source_attach(source, runtime::context());
}

void Core::setGathering(GatheringState next, bool capped)
{
    GSource* cap = nullptr;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex);
        if (tornDown || gathering == GatheringState::Complete || gathering == next)
            return;
        gathering = next;
        if (next == GatheringState::Complete) {
            cap = gatheringCap;
            gatheringCap = nullptr;
        }
        count = gathered.size();
    }
    if (cap) {
        g_source_destroy(cap);
        g_source_unref(cap);
    }
    if (capped)
        runtime::log("candidate gathering still under way after %d ms: the offer holds the %zu candidates gathered",
                     kGatheringCapMs, count);
    fire(onGathering, next);
}

void Core::noteSentReports(GstBuffer* buffer)
{
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp))
        return;
    long long const now = nowMicros();
    GstRTCPPacket packet;
    for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
         more = gst_rtcp_packet_move_to_next(&packet)) {
        if (gst_rtcp_packet_get_type(&packet) != GST_RTCP_TYPE_SR)
            continue;
        guint32 ssrc = 0, rtpTime = 0, packets = 0, octets = 0;
        guint64 ntp = 0;
        gst_rtcp_packet_sr_get_sender_info(&packet, &ssrc, &ntp, &rtpTime, &packets, &octets);
        std::lock_guard lock(reportsMutex);
        sentReports[nextReport] = {static_cast<std::uint32_t>(ntp >> 16), now};
        nextReport = (nextReport + 1) % std::size(sentReports);
    }
    gst_rtcp_buffer_unmap(&rtcp);
}

void Core::noteReceivedReports(GstBuffer* buffer)
{
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp))
        return;
    long long const now = nowMicros();
    GstRTCPPacket packet;
    for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
         more = gst_rtcp_packet_move_to_next(&packet)) {
        GstRTCPType const type = gst_rtcp_packet_get_type(&packet);
        if (type != GST_RTCP_TYPE_RR && type != GST_RTCP_TYPE_SR)
            continue;
        guint const blocks = gst_rtcp_packet_get_rb_count(&packet);
        for (guint i = 0; i < blocks; ++i) {
            guint32 ssrc = 0, highest = 0, jitter = 0, lsr = 0, dlsr = 0;
            guint8 fraction = 0;
            gint32 lost = 0;
            gst_rtcp_packet_get_rb(&packet, i, &ssrc, &fraction, &lost, &highest, &jitter, &lsr, &dlsr);
            if (lsr == 0)
                continue;
            long long sentAt = -1;
            {
                // Only a report of ours has an LSR we sent.
                std::lock_guard lock(reportsMutex);
                for (auto const& [middle, at] : sentReports)
                    if (at != 0 && middle == lsr)
                        sentAt = at;
            }
            if (sentAt < 0)
                continue;
            long long const delay = static_cast<long long>(dlsr) * 1000000 / 65536;
            long long const rtt = now - sentAt - delay;
            // DLSR has a resolution of 15 us: a round trip shorter than that
            // can come out slightly below zero.
            rttMicros = rtt < 0 ? 0 : rtt;
        }
    }
    gst_rtcp_buffer_unmap(&rtcp);
}

void Core::watchSessionLocked()
{
    if (rtpSession || tornDown || !webrtc)
        return;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!rtpbin)
        return;
    GObject* session = nullptr;
    g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
    gst_object_unref(rtpbin);
    if (!session)
        return;
    rtpSession = session;
    g_signal_connect(session, "on-sending-rtcp", G_CALLBACK(onSendingRtcp), this);
    g_signal_connect(session, "on-receiving-rtcp", G_CALLBACK(onReceivingRtcp), this);
}

void Core::readSelectedPair()
{
    // webrtcbin is asked without our lock held: its own locks come first.
    GstElement* element = nullptr;
    bool watched = false;
    {
        std::lock_guard lock(mutex);
        if (tornDown || !webrtc)
            return;
        element = GST_ELEMENT(gst_object_ref(webrtc));
        watched = iceTransport != nullptr;
    }
    GObject* found = watched ? nullptr : bundleTransport(element);
    GstWebRTCICE* ice = nullptr;
    g_object_get(element, "ice-agent", &ice, nullptr);
    gst_object_unref(element);
    GObject* transport = nullptr;
    {
        std::lock_guard lock(mutex);
        if (found && !iceTransport && !tornDown) {
            iceTransport = found;
            found = nullptr;
            g_signal_connect(iceTransport, "on-selected-candidate-pair-change", G_CALLBACK(onSelectedPairChange), this);
        }
        if (iceTransport)
            transport = G_OBJECT(g_object_ref(iceTransport));
    }
    if (found)
        g_object_unref(found);
    if (!transport) {
        if (ice)
            gst_object_unref(ice);
        return;
    }
    GstWebRTCICEStream* stream = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(transport), "stream"))
        g_object_get(transport, "stream", &stream, nullptr);
    GstWebRTCICECandidateStats* local = nullptr;
    GstWebRTCICECandidateStats* remote = nullptr;
    if (ice && stream && gst_webrtc_ice_get_selected_pair(ice, stream, &local, &remote)) {
        localType = static_cast<int>(typeOf(local ? local->type : nullptr));
        remoteType = static_cast<int>(typeOf(remote ? remote->type : nullptr));
    }
    if (local)
        gst_webrtc_ice_candidate_stats_free(local);
    if (remote)
        gst_webrtc_ice_candidate_stats_free(remote);
    if (stream)
        gst_object_unref(stream);
    if (ice)
        gst_object_unref(ice);
    g_object_unref(transport);
}

void PeerConnectionHandle::onGatheringStateChange(std::function<void(GatheringState)> callback)
{
    core_->setCallback(core_->onGathering, std::move(callback));
}

GatheringState PeerConnectionHandle::gatheringState() const
{
    std::lock_guard lock(core_->mutex);
    return core_->gathering;
}

std::optional<Description> PeerConnectionHandle::localDescription() const
{
    std::lock_guard lock(core_->mutex);
    if (core_->localSdp.empty())
        return std::nullopt;
    return Description{Description::Type::Offer,
                       sdp::withCandidates(core_->localSdp, core_->gathered,
                                           core_->gathering == GatheringState::Complete)};
}

double PeerConnectionHandle::rtt() const
{
    long long const us = core_->rttMicros.load();
    return us < 0 ? -1.0 : static_cast<double>(us) / 1000.0;
}

CandidatePair PeerConnectionHandle::selectedPair() const
{
    return {static_cast<CandidateType>(core_->localType.load()), static_cast<CandidateType>(core_->remoteType.load())};
}

} // namespace rtc::detail
