// The peer connection: one GStreamer pipeline around a webrtcbin.
#include "rtc/core.h"
#include "rtc/handles.h"
#include "rtc/sdp.h"

#include <gst/sdp/sdp.h>

#include <chrono>
#include <cstring>
#include <vector>
#include <random>

namespace rtc {

namespace detail {

namespace {

State fromGst(GstWebRTCPeerConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return State::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return State::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return State::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return State::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return State::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return State::Closed;
    }
    return State::New;
}

// The weak reference that GLib callbacks carry, so that a late one finds
// the connection gone instead of freed memory.
using WeakCore = std::weak_ptr<Core>;

void freeWeak(gpointer data)
{
    delete static_cast<WeakCore*>(data);
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    Candidate c;
    c.candidate = candidate ? candidate : "";
    {
        std::lock_guard lock(core->mutex);
        if (mline < core->localMids.size())
            c.mid = core->localMids[mline];
    }
    if (c.candidate.empty())
        return;
    {
        std::lock_guard lock(core->mutex);
        core->gathered.push_back({mline, sdp::candidateLine(c.candidate)});
    }
    core->fire(core->onCandidate, c);
}

void onConnectionStateNotify(GObject*, GParamSpec*, gpointer data)
{
    static_cast<Core*>(data)->onConnectionState();
}

void onGatheringStateNotify(GObject*, GParamSpec*, gpointer data)
{
    static_cast<Core*>(data)->onIceGatheringState();
}

GstPadProbeReturn sctpProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        core->sctpPacket(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            core->sctpPacket(gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
}

// webrtcbin's ICE agent keeps the selected pair alive with binding
// indications, which need no answer: a friend whose packets stop arriving
// stays "connected" for ever. With keep-alive connectivity checks the agent
// sends binding requests every few seconds instead and, when none has been
// answered for 50 s, fails the component, which webrtcbin reports as a
// failed connection. (The agent's own consent freshness, with its 30 s, can
// only be chosen when the agent is made, and webrtcbin makes it without.)
// The agent is shared by all of the connection's transports; setting it
// again for each of them is harmless.
void consentChecks(GstElement* nice)
{
    GObject* agent = nullptr;
    g_object_get(nice, "agent", &agent, nullptr);
    if (!agent)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck"))
        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
    g_object_unref(agent);
}

void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    char const* name = GST_OBJECT_NAME(factory);
    if (std::strcmp(name, "rtprtxsend") == 0) {
        g_object_set(element, "max-size-packets", kNackHistory, nullptr);
        std::lock_guard lock(core->mutex);
        if (!core->rtxSender)
            core->rtxSender = GST_ELEMENT(gst_object_ref(element));
    } else if (std::strcmp(name, "nicesrc") == 0) {
        consentChecks(element);
    } else if (std::strcmp(name, "sctpenc") == 0) {
        if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              sctpProbe, core, nullptr);
            gst_object_unref(pad);
        }
    }
}

// The pipeline's elements made by the factory `factory`, each with a
// reference the caller drops.
std::vector<GstElement*> elementsMadeBy(GstElement* pipeline, char const* factory)
{
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    std::vector<GstElement*> found;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* made = gst_element_get_factory(element);
        if (made && std::strcmp(GST_OBJECT_NAME(made), factory) == 0)
            found.push_back(GST_ELEMENT(gst_object_ref(element)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// A data channel whose peer reads nothing keeps sctpenc's streaming thread
// waiting for room in SCTP's send buffer, and that wait holds the pad's
// stream lock which stopping the pipeline needs: flushing sctpenc's inputs
// first ends the wait.
void flushSctpInputs(GstElement* pipeline)
{
    for (GstElement* encoder : elementsMadeBy(pipeline, "sctpenc")) {
        GstIterator* pads = gst_element_iterate_sink_pads(encoder);
        GValue pad = G_VALUE_INIT;
        while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
            gst_pad_send_event(GST_PAD(g_value_get_object(&pad)), gst_event_new_flush_start());
            g_value_reset(&pad);
        }
        g_value_unset(&pad);
        gst_iterator_free(pads);
        gst_object_unref(encoder);
    }
}

GstPadProbeReturn dropData(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

// While the pipeline stops, the SCTP association leaves its connected state
// before the decoder stops reading, and a packet that opens a new stream
// then (the peer opening a channel just as we close) ends the process on
// an assertion inside sctpdec. What the peer sends from here on is not
// read: nothing reaches the association once the close has begun.
void stopSctpReading(GstElement* pipeline)
{
    for (GstElement* decoder : elementsMadeBy(pipeline, "sctpdec")) {
        if (GstPad* pad = gst_element_get_static_pad(decoder, "sink")) {
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              dropData, nullptr, nullptr);
            gst_object_unref(pad);
        }
        gst_object_unref(decoder);
    }
}

gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto core = static_cast<WeakCore*>(data)->lock();
    if (!core)
        return G_SOURCE_REMOVE;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        runtime::log("%s: %s", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error ? error->message : "error");
        g_clear_error(&error);
        core->setState(State::Failed);
    }
    return G_SOURCE_CONTINUE;
}

void onOfferCreated(GstPromise* promise, gpointer data)
{
    if (auto core = static_cast<WeakCore*>(data)->lock())
        core->offerCreated(promise);
    gst_promise_unref(promise);
}

} // namespace

thread_local std::vector<Core const*> Core::callbackStack;

int Core::ownCallbacks() const
{
    int n = 0;
    for (Core const* c : callbackStack)
        n += c == this;
    return n;
}

Core::~Core()
{
    teardown();
    // Held to the end, so that a send racing with the close meets a
    // stopped element, never a freed one.
    for (auto const& c : channels)
        if (c->channel)
            gst_object_unref(c->channel);
    for (auto const& t : tracks) {
        if (t->appsrc)
            gst_object_unref(t->appsrc);
        if (t->sendOnPad) {
            gst_object_unref(t->sendOnPad);
            t->sendOnPad = nullptr;
        }
    }
}

void Core::setState(State next)
{
    std::vector<std::shared_ptr<TrackState>> opened, closedTracks;
    {
        std::lock_guard lock(mutex);
        if (state == next || state == State::Closed)
            return;
        state = next;
        for (auto const& t : tracks) {
            if (next == State::Connected && !t->open.exchange(true))
                opened.push_back(t);
            else if ((next == State::Failed || next == State::Closed) && t->open.exchange(false))
                closedTracks.push_back(t);
        }
    }
    if (next == State::Connected) {
        {
            std::lock_guard lock(mutex);
            watchSessionLocked();
        }
        readSelectedPair();
    }
    fire(onState, next);
    for (auto const& t : opened)
        fire(t->onOpen);
    for (auto const& t : closedTracks)
        fire(t->onClosed);
}

void Core::onConnectionState()
{
    GstWebRTCPeerConnectionState s = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &s, nullptr);
    setState(fromGst(s));
}

void Core::offerCreated(GstPromise* promise)
{
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        return;
    GstStructure const* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* offer = nullptr;
    if (!reply || !gst_structure_has_field(reply, "offer")) {
        GError* error = nullptr;
        if (reply)
            gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        runtime::log("offer failed: %s", error ? error->message : "no offer");
        g_clear_error(&error);
        setState(State::Failed);
        return;
    }
    gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gchar* text = gst_sdp_message_as_text(offer->sdp);
    Description d{Description::Type::Offer, text};
    g_free(text);
    // webrtcbin names the transceiver where the track id belongs in
    // "a=ssrc:<ssrc> msid:<stream> <track>".
    bool renamed = false;
    {
        std::lock_guard lock(mutex);
        for (auto const& t : tracks) {
            if (t->trackId.empty() || t->transceiverName.empty() || t->video.msid.empty())
                continue;
            std::string const from = " msid:" + t->video.msid + " " + t->transceiverName + "\r\n";
            std::string const to = " msid:" + t->video.msid + " " + t->trackId + "\r\n";
            for (std::size_t at = d.sdp.find(from); at != std::string::npos; at = d.sdp.find(from, at + to.size())) {
                d.sdp.replace(at, from.size(), to);
                renamed = true;
            }
        }
    }
    if (renamed) {
        GstSDPMessage* message = nullptr;
        gst_sdp_message_new_from_text(d.sdp.c_str(), &message);
        if (message) {
            gst_webrtc_session_description_free(offer);
            offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
        }
    }
    {
        std::lock_guard lock(mutex);
        localSdp = d.sdp;
        localHanded = false;
        localMids.clear();
        for (auto const& s : sdp::sections(d.sdp))
            localMids.push_back(s.mid);
    }
    // The offer is reported before it is set, and so before the first
    // local candidate.
    fire(onDescription, d);
    // Gathering starts with the local description.
    startGatheringCap();
    g_signal_emit_by_name(webrtc, "set-local-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    {
        std::lock_guard lock(mutex);
        localHanded = true;
    }
    localHandedCv.notify_all();
}

void Core::sctpPacket(GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    std::vector<std::shared_ptr<ChannelState>> low;
    {
        std::lock_guard lock(mutex);
        sctpCounter.packet(map.data, map.size, [&](std::uint16_t stream, std::size_t bytes) {
            for (auto const& c : channels) {
                if (c->stream.load() != stream)
                    continue;
                std::size_t const before = c->buffered();
                c->sentOut += bytes;
                std::size_t const threshold = c->lowThreshold.load();
                if (before > threshold && c->buffered() <= threshold)
                    low.push_back(c);
            }
        });
    }
    gst_buffer_unmap(buffer, &map);
    if (!low.empty()) {
        for (auto const& c : low)
            fire(c->onLow);
    }
}

std::size_t Core::localMaxMessage() const
{
    std::lock_guard lock(mutex);
    for (auto const& s : sdp::sections(localSdp))
        if (s.media == "application" && s.maxMessageSize > 0)
            return static_cast<std::size_t>(s.maxMessageSize);
    return 262144;
}

void Core::close()
{
    {
        std::lock_guard lock(callbackMutex);
        if (closed)
            return;
        closed = true;
        onState = nullptr;
        onDescription = nullptr;
        onCandidate = nullptr;
        onGathering = nullptr;
        std::lock_guard state(mutex);
        for (auto const& t : tracks) {
            t->onOpen = t->onClosed = t->onKeyframe = nullptr;
            t->onPacket = nullptr;
        }
        for (auto const& r : receivers) {
            r->onPayloadType = nullptr;
            r->onFrame = nullptr;
        }
        for (auto const& c : channels) {
            c->onOpen = c->onClosed = c->onLow = nullptr;
            c->onText = nullptr;
            c->onBinary = nullptr;
        }
    }
    {
        // Callbacks under way on other threads end first; once `close`
        // returns none runs any more.
        std::unique_lock lock(callbackMutex);
        int const own = ownCallbacks();
        callbackDone.wait(lock, [&] { return inFlight <= own; });
    }
    if (inCallback()) {
        // A streaming thread of this pipeline cannot stop it: the library's
        // own thread does.
        auto self = shared_from_this();
        runtime::post([self] { self->teardown(); });
        return;
    }
    teardown();
}

void Core::teardown()
{
    {
        std::lock_guard lock(callbackMutex);
        closed = true;
    }
    {
        std::lock_guard lock(mutex);
        if (tornDown)
            return;
        tornDown = true;
    }
    localHandedCv.notify_all();
    if (busWatch) {
        g_source_destroy(busWatch);
        g_source_unref(busWatch);
        busWatch = nullptr;
    }
    std::vector<std::shared_ptr<ChannelState>> chans;
    GSource* cap = nullptr;
    GObject* transport = nullptr;
    {
        std::lock_guard lock(mutex);
        chans = channels;
        state = State::Closed;
        cap = gatheringCap;
        gatheringCap = nullptr;
        transport = iceTransport;
        iceTransport = nullptr;
    }
    if (cap) {
        g_source_destroy(cap);
        g_source_unref(cap);
    }
    if (transport) {
        g_signal_handlers_disconnect_matched(transport, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        g_object_unref(transport);
    }
    if (webrtc)
        g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    if (pipeline) {
        g_signal_handlers_disconnect_matched(pipeline, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        stopSctpReading(pipeline);
        flushSctpInputs(pipeline);
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    for (auto const& c : chans) {
        c->open = false;
        if (c->channel)
            g_signal_handlers_disconnect_matched(c->channel, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, c.get());
    }
    {
        std::lock_guard lock(mutex);
        for (auto const& t : tracks)
            t->open = false;
        if (rtxSender) {
            gst_object_unref(rtxSender);
            rtxSender = nullptr;
        }
        if (rtpSession) {
            g_signal_handlers_disconnect_matched(rtpSession, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            g_object_unref(rtpSession);
            rtpSession = nullptr;
        }
    }
    if (pipeline) {
        gst_object_unref(pipeline);
        pipeline = nullptr;
        webrtc = nullptr;
    }
}

} // namespace detail

using detail::Core;

std::shared_ptr<PeerConnection> PeerConnection::create(Configuration const& config, std::string* error)
{
    auto fail = [error](std::string const& text) -> std::shared_ptr<PeerConnection> {
        if (error)
            *error = text;
        return nullptr;
    };
    std::string startError;
    if (!init(&startError))
        return fail(startError);

    std::vector<IceServer> servers = config.iceServers;
    for (std::string const& url : config.iceUrls) {
        std::string parseError;
        auto server = IceServer::parse(url, config.username, config.credential, &parseError);
        if (!server)
            return fail(parseError);
        servers.push_back(*server);
    }

    auto core = std::make_shared<Core>();
    if (!detail::registerCore(core))
        return fail("the library has been cleaned up");
    core->pipeline = gst_pipeline_new(nullptr);
    core->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!core->pipeline || !core->webrtc)
        return fail("GStreamer could not make a webrtcbin");
    gst_bin_add(GST_BIN(core->pipeline), core->webrtc);
    gst_util_set_object_arg(G_OBJECT(core->webrtc), "bundle-policy", "max-bundle");

    GstWebRTCICE* ice = nullptr;
    g_object_get(core->webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        GObject* agent = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
            g_object_unref(agent);
        }
        gst_object_unref(ice);
    }
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(core->webrtc), "rtpbin")) {
        g_object_set(rtpbin, "rtcp-sync-send-time", FALSE, nullptr);
        gst_object_unref(rtpbin);
    }

    bool haveStun = false;
    for (IceServer const& server : servers) {
        std::string const host = server.host.find(':') != std::string::npos ? "[" + server.host + "]" : server.host;
        std::string const port = std::to_string(server.port);
        if (server.type == IceServer::Type::Stun) {
            // webrtcbin holds one STUN server; the first one is used.
            if (!haveStun)
                g_object_set(core->webrtc, "stun-server", ("stun://" + host + ":" + port).c_str(), nullptr);
            haveStun = true;
            continue;
        }
        gchar* user = g_uri_escape_string(server.username.c_str(), nullptr, FALSE);
        gchar* pass = g_uri_escape_string(server.password.c_str(), nullptr, FALSE);
        std::string url = std::string(server.tls ? "turns://" : "turn://") + user + ":" + pass + "@" + host + ":" + port;
        g_free(user);
        g_free(pass);
        if (server.transport == IceServer::Transport::Tcp && !server.tls)
            url += "?transport=tcp";
        gboolean added = FALSE;
        g_signal_emit_by_name(core->webrtc, "add-turn-server", url.c_str(), &added);
        if (!added)
            return fail("webrtcbin refused the TURN server " + server.host);
    }

    Core* raw = core.get();
    g_signal_connect(core->webrtc, "on-ice-candidate", G_CALLBACK(detail::onIceCandidate), raw);
    g_signal_connect(core->webrtc, "notify::connection-state", G_CALLBACK(detail::onConnectionStateNotify), raw);
    g_signal_connect(core->webrtc, "notify::ice-gathering-state", G_CALLBACK(detail::onGatheringStateNotify), raw);
    g_signal_connect(core->pipeline, "deep-element-added", G_CALLBACK(detail::onDeepElementAdded), raw);
    core->watchRtpbin();

    GstBus* bus = gst_element_get_bus(core->pipeline);
    core->busWatch = gst_bus_create_watch(bus);
    g_source_set_callback(core->busWatch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(detail::onBusMessage)),
                          new detail::WeakCore(core), detail::freeWeak);
    g_source_attach(core->busWatch, runtime::context());
    gst_object_unref(bus);

    if (gst_element_set_state(core->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return fail("the webrtcbin pipeline does not start");
    return std::make_shared<detail::PeerConnectionHandle>(core);
}

namespace detail {

PeerConnectionHandle::~PeerConnectionHandle()
{
    core_->close();
}

void PeerConnectionHandle::onStateChange(std::function<void(State)> callback)
{
    core_->setCallback(core_->onState, std::move(callback));
}

void PeerConnectionHandle::onLocalDescription(std::function<void(Description)> callback)
{
    core_->setCallback(core_->onDescription, std::move(callback));
}

void PeerConnectionHandle::onLocalCandidate(std::function<void(Candidate)> callback)
{
    core_->setCallback(core_->onCandidate, std::move(callback));
}

std::string PeerConnectionHandle::setLocalDescription()
{
    {
        std::lock_guard lock(core_->mutex);
        if (core_->state == State::Closed || core_->tornDown)
            return "the connection is closed";
        if (core_->offered)
            return "the offer has been made already";
        core_->offered = true;
    }
    GstPromise* promise = gst_promise_new_with_change_func(onOfferCreated, new WeakCore(core_), freeWeak);
    g_signal_emit_by_name(core_->webrtc, "create-offer", nullptr, promise);
    return {};
}

std::string PeerConnectionHandle::setRemoteDescription(std::string const& text)
{
    if (text.size() > kMaxSdpBytes)
        return "the SDP of " + std::to_string(text.size()) + " bytes is over the limit of " +
               std::to_string(kMaxSdpBytes);
    std::size_t localCount = 0;
    {
        std::unique_lock lock(core_->mutex);
        if (core_->state == State::Closed || core_->tornDown)
            return "the connection is closed";
        if (core_->localSdp.empty())
            return "no local offer has been made";
        // An answer that came back while the offer was still being reported
        // waits until webrtcbin has the offer. A callback (the report itself
        // among them) cannot wait here.
        if (!Core::inCallback()) {
            core_->localHandedCv.wait_for(lock, std::chrono::seconds(5), [&] {
                return core_->localHanded || core_->state == State::Closed || core_->tornDown;
            });
            if (core_->state == State::Closed || core_->tornDown)
                return "the connection is closed";
            if (!core_->localHanded)
                return "the local offer was not handed to webrtcbin";
        }
        if (core_->remoteSet)
            return "the answer has been applied already";
        localCount = core_->localMids.size();
    }
    auto const sections = sdp::sections(text);
    if (sections.empty())
        return "the answer is no SDP text";
    if (sections.size() != localCount)
        return "the answer has " + std::to_string(sections.size()) + " media sections, the offer " +
               std::to_string(localCount);
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<guint8 const*>(text.data()), static_cast<guint>(text.size()),
                                     message) != GST_SDP_OK) {
        gst_sdp_message_free(message);
        return "the answer is no SDP text";
    }
    // The gate in front of the RTP session knows the agreed payload types
    // before the first media packet can come.
    core_->applyAgreedTypes(text);
    GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(core_->webrtc, "set-remote-description", answer, promise);
    gst_webrtc_session_description_free(answer);
    std::string error;
    if (!Core::inCallback()) {
        GstPromiseResult const result = gst_promise_wait(promise);
        if (result != GST_PROMISE_RESULT_REPLIED) {
            error = "webrtcbin did not take the answer";
        } else if (GstStructure const* reply = gst_promise_get_reply(promise)) {
            GError* gerror = nullptr;
            if (gst_structure_has_field(reply, "error"))
                gst_structure_get(reply, "error", G_TYPE_ERROR, &gerror, nullptr);
            if (gerror) {
                error = gerror->message;
                g_clear_error(&gerror);
            }
        }
    }
    gst_promise_unref(promise);
    if (!error.empty()) {
        core_->applyAgreedTypes({});
        return "the answer is refused: " + error;
    }
    std::lock_guard lock(core_->mutex);
    core_->remoteSet = true;
    core_->remoteSdp = text;
    for (auto const& s : sections)
        if (s.media == "application")
            core_->remoteMaxMessage = s.maxMessageSize;
    return {};
}

std::string PeerConnectionHandle::addRemoteCandidate(std::string const& candidate, std::string const& mid)
{
    if (candidate.size() > kMaxCandidateBytes)
        return "the candidate of " + std::to_string(candidate.size()) + " bytes is over the limit of " +
               std::to_string(kMaxCandidateBytes);
    std::string const line = sdp::candidateLine(candidate);
    if (line.empty())
        return {};
    if (line.rfind("candidate:", 0) != 0)
        return "not a candidate line";
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "the candidate holds control characters";
    guint mline = 0;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->state == State::Closed || core_->tornDown)
            return "the connection is closed";
        if (core_->localMids.empty())
            return "no local offer has been made";
        if (!mid.empty()) {
            bool found = false;
            for (std::size_t i = 0; i < core_->localMids.size(); ++i) {
                if (core_->localMids[i] == mid) {
                    mline = static_cast<guint>(i);
                    found = true;
                    break;
                }
            }
            if (!found)
                return "no media section has the id " + mid;
        }
    }
    g_signal_emit_by_name(core_->webrtc, "add-ice-candidate", mline, line.c_str());
    return {};
}

State PeerConnectionHandle::state() const
{
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

void PeerConnectionHandle::close()
{
    core_->close();
}

} // namespace detail

} // namespace rtc
