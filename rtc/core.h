// The shared state of one connection behind the public handles.
#pragma once

#include "rtc/rtc.h"
#include "rtc/runtime.h"
#include "rtc/sdp.h"
#include "rtc/sctp_count.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace rtc::detail {

struct Core;

struct TrackState {
    Core* core = nullptr;
    bool audio = false; // an Opus track; else H.264
    // The section's description; an Opus track fills the same fields.
    VideoDescription video;
    std::string trackId;
    std::string transceiverName;
    GstElement* appsrc = nullptr;
    GstElement* parse = nullptr;
    GstElement* pay = nullptr;
    GstElement* setter = nullptr;
    std::atomic<bool> open{false};
    std::atomic<std::uint64_t> frames{0}, packets{0}, bytes{0}, keyframeRequests{0};
    std::atomic<std::size_t> largestPayload{0};
    std::function<void()> onOpen, onClosed, onKeyframe;
    // The outgoing-packet hook and the pad its packets are sent on to.
    std::atomic<bool> hooked{false};
    std::function<void(std::shared_ptr<OutgoingPacket>)> onPacket;
    GstPad* sendOnPad = nullptr; // the sink pad after the payloader (a reference)
    std::atomic<std::uint64_t> hookedPackets{0};
    // Where the sender's times meet the pipeline's clock: a unit's buffer
    // time is its own time plus `timeOffset` (nanoseconds), set by the
    // first unit and lowered whenever a unit would lie ahead of the clock.
    std::mutex timeMutex;
    bool timePlaced = false;
    GstClockTimeDiff timeOffset = 0;
};

struct ReceiveState {
    Core* core = nullptr;
    bool video = true;
    std::string mid;
    std::vector<VideoCodec> codecs; // video; audio keeps its one type in `audioType`
    int audioType = 0;
    GstWebRTCRTPTransceiver* transceiver = nullptr; // owned by webrtcbin
    // Set from the answer (under the core's mutex): the payload types agreed.
    std::vector<int> agreed;
    std::atomic<int> chosen{0};          // the payload type that chose the depayloader
    std::atomic<bool> chosenH265{false}; // the codec of `chosen`
    std::atomic<int> lastType{-1};
    std::atomic<std::uint32_t> remoteSsrc{0};
    std::atomic<std::uint64_t> rtp{0}, dropped{0}, units{0}, bytes{0};
    std::atomic<bool> reported{false};
    GstElement* depay = nullptr; // made for the first media pad, owned by the pipeline
    GstElement* sink = nullptr;
    // RTP timestamps of the packets entering the depayloader, by their
    // buffer time, to give each unit its own.
    std::mutex timesMutex;
    std::vector<std::pair<GstClockTime, std::uint32_t>> times;
    std::uint32_t lastTimestamp = 0;
    std::function<void(int)> onPayloadType;
    std::function<void(std::uint8_t const*, std::size_t, std::uint32_t)> onFrame;
};

struct ChannelState {
    Core* core = nullptr;
    std::string label;
    GstWebRTCDataChannel* channel = nullptr;
    std::atomic<bool> open{false};
    std::atomic<int> stream{-1};
    std::atomic<std::uint64_t> handedOver{0}, sentOut{0};
    std::atomic<std::size_t> lowThreshold{0};
    std::function<void()> onOpen, onClosed, onLow;
    std::function<void(std::string)> onText;
    std::function<void(std::vector<std::uint8_t>)> onBinary;
    std::size_t buffered() const
    {
        std::uint64_t const in = handedOver.load(), out = sentOut.load();
        return in > out ? static_cast<std::size_t>(in - out) : 0;
    }
};

// Adds `elements` (the track's appsrc first, its payloader among them) to
// the pipeline, links the last one to a new webrtcbin sink pad with the
// section's caps and direction, and keeps the track in the connection.
bool linkSendChain(std::shared_ptr<Core> const& core, std::shared_ptr<TrackState> const& t,
                   std::vector<GstElement*> const& elements, GstCaps* rtp, GstWebRTCRTPTransceiverDirection direction,
                   GstWebRTCRTPTransceiver** transceiver, std::string* error);

// On the payloader's source pad: hands each packet to the track's
// outgoing-packet hook, when it has one, instead of passing it on.
GstPadProbeReturn packetHookProbe(GstPad* pad, GstPadProbeInfo* info, gpointer track);

// Notes a new connection for `cleanup`; false once the library has been
// cleaned up.
bool registerCore(std::shared_ptr<Core> const& core);

// Appends the REMB asked for by `requestBitrate` to an outgoing compound
// RTCP packet; true when it did.
gboolean addRemb(Core* core, GObject* session, GstBuffer* buffer);

struct Core : std::enable_shared_from_this<Core> {
    ~Core();

    // Calls the callback in `slot` unless the connection is closed. The
    // callback runs on a copy and without a lock held, so callbacks on
    // different threads do not wait for each other; `close` waits for those
    // under way on other threads, which makes it final. The copy (with what
    // its callback holds) is gone before `close` can see the call ended, and
    // the waiter is woken under the lock: once `close` returns, the
    // connection may be freed, and this thread touches nothing of it again.
    // The copy goes while this thread still counts as inside the callback,
    // so that a close its release sets off (the last reference to a
    // connection held by its own callback) does not wait for itself.
    template <typename Slot, typename... Args>
    void fire(Slot const& slot, Args&&... args)
    {
        {
            Slot copy;
            {
                std::lock_guard lock(callbackMutex);
                if (closed || !slot)
                    return;
                copy = slot;
                ++inFlight;
            }
            callbackStack.push_back(this);
            copy(std::forward<Args>(args)...);
            copy = nullptr;
            callbackStack.pop_back();
        }
        std::lock_guard lock(callbackMutex);
        --inFlight;
        callbackDone.notify_all();
    }
    // Sets a callback; a closed connection takes none.
    template <typename Slot>
    void setCallback(Slot& slot, Slot callback)
    {
        std::lock_guard lock(callbackMutex);
        if (!closed)
            slot = std::move(callback);
    }
    // True while the calling thread runs a callback of any connection.
    static bool inCallback() { return !callbackStack.empty(); }
    // How many callbacks of this connection the calling thread is inside.
    int ownCallbacks() const;
    static thread_local std::vector<Core const*> callbackStack;

    void close();
    void teardown();
    void setState(State next);
    void onConnectionState();
    void offerCreated(GstPromise* promise);
    void sctpPacket(GstBuffer* buffer);
    std::size_t localMaxMessage() const;

    std::mutex callbackMutex; // the callbacks, `closed` and `inFlight`
    std::condition_variable callbackDone;
    bool closed = false;
    int inFlight = 0;

    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* rtxSender = nullptr;
    GSource* busWatch = nullptr;

    mutable std::mutex mutex; // the fields below
    bool tornDown = false;
    State state = State::New;
    bool offered = false;
    bool remoteSet = false;
    std::string localSdp;
    // The offer in `localSdp` has been handed to webrtcbin: it is reported
    // (`onDescription`) just before, and an answer handed over in between
    // would reach webrtcbin first and be refused.
    bool localHanded = false;
    std::condition_variable localHandedCv;
    std::string remoteSdp;
    std::vector<std::string> localMids;
    long long remoteMaxMessage = -1;
    std::vector<std::shared_ptr<TrackState>> tracks;
    std::vector<std::shared_ptr<ChannelState>> channels;
    std::vector<std::shared_ptr<ReceiveState>> receivers;
    std::atomic<std::uint64_t> rtcpPackets{0};
    std::atomic<std::uint32_t> rembBitrate{0}; // 0: no REMB in the reports
    GObject* rtpSession = nullptr;             // the bundled media session, once REMB is asked
    void receivePad(GstPad* pad);
    void applyAgreedTypes(std::string const& answer);
    void watchRtpbin();
    SctpSendCounter sctpCounter;

    // Gathering (under `mutex`): the state, the local candidates by
    // m-line index, and the source that ends it after kGatheringCapMs.
    GatheringState gathering = GatheringState::New;
    std::vector<sdp::IndexedCandidate> gathered;
    GSource* gatheringCap = nullptr;
    void onIceGatheringState();
    void startGatheringCap();
    void setGathering(GatheringState next, bool capped = false);

    // Network figures, written on GStreamer's threads and read anywhere.
    std::atomic<long long> rttMicros{-1};
    std::atomic<int> localType{0}, remoteType{0}; // CandidateType values
    // Our last sender reports: the middle 32 bits of their NTP time and
    // when they left (steady clock, microseconds).
    std::mutex reportsMutex;
    std::pair<std::uint32_t, long long> sentReports[32]{};
    std::size_t nextReport = 0;
    void watchSessionLocked(); // `mutex` held
    void noteSentReports(GstBuffer* buffer);
    void noteReceivedReports(GstBuffer* buffer);
    void readSelectedPair();
    GObject* iceTransport = nullptr; // watched for selected-pair changes

    std::function<void(State)> onState;
    std::function<void(Description)> onDescription;
    std::function<void(Candidate)> onCandidate;
    std::function<void(GatheringState)> onGathering;
};

} // namespace rtc::detail
