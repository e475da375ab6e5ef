// WebRTC for the Deck and the Link: a peer connection with send-only H.264
// tracks, Opus tracks that send (send only, or send and receive),
// receive-only H.264, H.265 and Opus tracks and data channels, on
// GStreamer's webrtcbin and libnice.
//
// What the offer says of each section: its mid as given, and an
// "a=ssrc:<ssrc> msid:<msid> <track id>" line as given. webrtcbin writes no
// media-level "a=msid:" line, and one cname (the last track's) for all
// sections of a connection. A peer tells two Opus sections apart by their
// mid (RTCRtpTransceiver.mid in a browser), never by stream or track ids.
//
// Threads: every callback runs on one of GStreamer's or libnice's threads. A
// callback must never block; callers post what they need to their own thread.
// The library runs its bus watch on a GLib thread of its own, so it needs no
// Qt event loop. After `PeerConnection::close` (or the last reference going)
// no callback of that connection, its tracks or channels runs any more.
//
// Errors never cross this border as exceptions: operations return an error
// text that is empty on success, or a null pointer with the text filled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rtc {

// Outside text is refused above these sizes before it reaches GStreamer.
inline constexpr std::size_t kMaxSdpBytes = 12288;
inline constexpr std::size_t kMaxCandidateBytes = 512;
// Largest RTP payload of a video packet.
inline constexpr int kVideoPayloadMax = 1220;
// Packets a video sender keeps for retransmission after a NACK.
inline constexpr unsigned kNackHistory = 512;

// One ICE server from a "stun:", "turn:" or "turns:" URL.
struct IceServer {
    enum class Type { Stun, Turn };
    enum class Transport { Udp, Tcp };
    Type type = Type::Stun;
    bool tls = false; // "turns:"
    std::string host;
    std::uint16_t port = 3478;
    Transport transport = Transport::Udp;
    std::string username; // TURN only
    std::string password; // TURN only

    // Parses one URL; an unusable URL gives nullopt and an error text.
    static std::optional<IceServer> parse(std::string const& url, std::string const& username,
                                          std::string const& password, std::string* error);
};

struct Configuration {
    // "stun:", "turn:" or "turns:" URLs; the TURN servers share one user
    // name and password. A URL that cannot be parsed fails the creation.
    std::vector<std::string> iceUrls;
    std::string username;
    std::string credential;
    // Servers parsed already (each with its own user name and password),
    // used before those of `iceUrls`.
    std::vector<IceServer> iceServers;
};

// A connected peer that answers none of the connection's checks for 50 s
// (its path cut, its machine gone) takes the connection to Failed; ICE goes
// there directly, without a Disconnected before it.
enum class State { New, Connecting, Connected, Disconnected, Failed, Closed };
char const* stateName(State state);

// Candidate gathering. Complete also when gathering has gone on for
// `kGatheringCapMs` (a TURN server that does not answer keeps libnice
// retrying far longer): what was gathered by then is what the offer holds.
enum class GatheringState { New, InProgress, Complete };
char const* gatheringStateName(GatheringState state);
inline constexpr int kGatheringCapMs = 3000;

// The kind of an ICE candidate.
enum class CandidateType { Unknown, Host, ServerReflexive, PeerReflexive, Relayed };
// "host", "srflx", "prflx", "relay"; "" for Unknown.
char const* candidateTypeName(CandidateType type);

// The local and remote candidate types of the pair ICE selected; both
// Unknown before one is selected.
struct CandidatePair {
    CandidateType local = CandidateType::Unknown;
    CandidateType remote = CandidateType::Unknown;
};

// GStreamer's start-up for this library: its own log at warning level
// unless the user set GST_DEBUG; idempotent. False with an error text when
// a needed element is missing.
bool init(std::string* error = nullptr);
// Makes the process's DTLS certificate ahead of its first connection, on
// a thread of its own, and returns at once; idempotent. Without it the
// first connection makes it while it is set up: a 2048-bit RSA key, tenths
// of a second of a processor and at times more than a second, paid only by
// a process that connects. A connection set up meanwhile waits for it.
void preload();
// Ends the library's own thread's work for good; returns within
// `timeoutMs` whatever GStreamer does. A certificate that preload is still
// making is waited for first (up to 10 s: it always ends, and the process
// must not end under it). Connections still open are closed first. No
// connection can be made afterwards.
void cleanup(int timeoutMs);

struct Description {
    enum class Type { Offer, Answer };
    Type type = Type::Offer;
    std::string sdp;
};

// A local or remote ICE candidate: the line without "a=" ("candidate:...")
// and the media id of its m-section.
struct Candidate {
    std::string candidate;
    std::string mid;
};

// What a send-only H.264 track announces in the offer.
struct VideoDescription {
    std::string mid = "video";
    int payloadType = 96;
    // The fmtp line's parameters, e.g.
    // "profile-level-id=42e02a;packetization-mode=1;level-asymmetry-allowed=1".
    std::string formatParameters;
    std::uint32_t ssrc = 0;
    std::string cname;
    std::string msid;
    std::string trackId;
    // Above 0: the extmap id of the playout-delay header extension, which
    // every packet carries with these bounds (units of 10 ms; 0 and 0 ask
    // the receiver to show each picture at once).
    int playoutDelayId = 0;
    int playoutDelayMin = 0;
    int playoutDelayMax = 0;
};

// What an Opus track announces in the offer. Opus packets go out as they
// are given (48 kHz, stereo); each section gets its own SSRC.
struct AudioDescription {
    std::string mid = "audio";
    int payloadType = 111;
    std::string formatParameters = "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1";
    std::uint32_t ssrc = 0;
    std::string cname;
    std::string msid;
    std::string trackId;
};

// Counters a track keeps itself (webrtcbin's statistics are not relied on).
struct TrackStats {
    std::uint64_t framesSent = 0;     // access units accepted by `send`
    std::uint64_t packetsSent = 0;    // RTP packets of the media stream
    std::uint64_t bytesSent = 0;      // their payload bytes
    std::uint64_t retransmitted = 0;  // packets sent again after a NACK
    std::uint64_t keyframeRequests = 0;
    std::size_t largestPayload = 0;   // largest RTP payload seen
};

// One codec of a receive-only video section.
struct VideoCodec {
    enum class Name { H264, H265 };
    Name name = Name::H264;
    int payloadType = 102;
    std::string formatParameters; // the fmtp line's parameters, may be empty
};

// A receive-only video section: the codecs in order of preference.
struct ReceiveVideoDescription {
    std::string mid = "video";
    std::vector<VideoCodec> codecs;
};

// A receive-only Opus section.
struct ReceiveAudioDescription {
    std::string mid = "audio";
    int payloadType = 111;
    std::string formatParameters; // e.g. "minptime=10;useinbandfec=1"
};

// Counters of a receive-only track.
struct ReceiveStats {
    std::uint64_t rtpPackets = 0;     // media packets taken for this track
    std::uint64_t rtcpPackets = 0;    // RTCP packets of the connection's media session
    std::uint64_t droppedPackets = 0; // packets of a payload type the answer did not agree
    std::uint64_t units = 0;          // access units (video) or packets (audio) delivered
    std::uint64_t bytes = 0;          // their bytes
    int lastPayloadType = -1;         // of the last media packet; -1 before the first
    int payloadType = 0;              // the one that chose the depayloading; 0 before
};

// A receive-only video (H.264 or H.265) or Opus track.
class ReceiveTrack {
public:
    virtual ~ReceiveTrack() = default;

    virtual std::string mid() const = 0;
    virtual ReceiveStats stats() const = 0;

    // The payload type of the first media packet, reported once; the
    // depayloading it chose stays for the connection's life.
    virtual void onPayloadType(std::function<void(int)> callback) = 0;
    // One access unit in Annex-B form (video) or one Opus packet (audio)
    // with its 32-bit RTP timestamp, on the streaming thread. The bytes are
    // valid during the call only.
    virtual void onFrame(std::function<void(std::uint8_t const*, std::size_t, std::uint32_t)> callback) = 0;

    // Asks the sender for a key frame (a PLI). False with an error text
    // before any media arrived or once the track is closed.
    virtual bool requestKeyframe(std::string* error = nullptr) = 0;
    // Puts a REMB of this rate into every RTCP report from now on (0 stops
    // it). False with an error text before any media arrived.
    virtual bool requestBitrate(std::uint32_t bitsPerSecond, std::string* error = nullptr) = 0;
};

class PeerConnection;

// One outgoing RTP packet of a send track, held by an outgoing-packet hook.
class OutgoingPacket {
public:
    virtual ~OutgoingPacket() = default;
    // The whole RTP packet (header, extensions, payload).
    virtual std::uint8_t const* data() const = 0;
    virtual std::size_t size() const = 0;
    virtual std::uint32_t timestamp() const = 0; // RTP
    virtual bool marker() const = 0;             // the last packet of its frame
    // Sends the packet on, from any thread; once (a second call does
    // nothing and returns false). False as well once the connection is
    // closed. A packet released unsent is dropped.
    virtual bool send() = 0;
};

// A send-only H.264 track or an Opus track that sends.
class Track {
public:
    virtual ~Track() = default;

    // Sends one Annex-B access unit (NAL units behind 3- or 4-byte start
    // codes), or one Opus packet, with its time in seconds on the sender's
    // own clock, whatever its origin: the first unit leaves at once, later
    // ones keep their spacing from it and never wait for their time. False
    // with an error text when the track is not open or the unit is empty.
    virtual bool send(std::uint8_t const* data, std::size_t size, double seconds, std::string* error = nullptr) = 0;
    virtual bool isOpen() const = 0;
    virtual std::string mid() const = 0;
    virtual TrackStats stats() const = 0;

    virtual void onOpen(std::function<void()> callback) = 0;
    virtual void onClosed(std::function<void()> callback) = 0;
    // The peer asked for a key frame (its PLI or FIR).
    virtual void onKeyframeRequest(std::function<void()> callback) = 0;
    // From now on each RTP packet the track makes goes to `hook` instead of
    // out, in order, on the streaming thread (which the hook must not
    // block); the hook sends it on later with `OutgoingPacket::send`, from
    // a thread of its own. Retransmissions after a NACK do not pass it.
    // A null hook sends packets straight out again.
    virtual void setPacketHook(std::function<void(std::shared_ptr<OutgoingPacket>)> hook) = 0;
};

// A reliable, ordered data channel negotiated in-band.
class DataChannel {
public:
    virtual ~DataChannel() = default;

    virtual std::string label() const = 0;
    // False with an error text when the channel is not open or the message
    // is larger than `maxMessageSize`.
    virtual bool send(std::string const& text, std::string* error = nullptr) = 0;
    virtual bool send(std::uint8_t const* data, std::size_t size, std::string* error = nullptr) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Bytes handed to `send` that have not yet gone out on the association:
    // what waits in webrtcbin, in the SCTP encoder and in SCTP's send buffer.
    virtual std::size_t bufferedAmount() const = 0;
    virtual void setBufferedAmountLowThreshold(std::size_t bytes) = 0;
    // The largest message the peer accepts: its a=max-message-size (65536
    // when it names none), never more than what this side announces.
    virtual std::size_t maxMessageSize() const = 0;

    virtual void onOpen(std::function<void()> callback) = 0;
    virtual void onClosed(std::function<void()> callback) = 0;
    virtual void onText(std::function<void(std::string)> callback) = 0;
    virtual void onBinary(std::function<void(std::vector<std::uint8_t>)> callback) = 0;
    // `bufferedAmount` fell from above the threshold to at most the threshold.
    virtual void onBufferedAmountLow(std::function<void()> callback) = 0;
};

class PeerConnection {
public:
    // A new connection; null with an error text when GStreamer lacks a part
    // (webrtcbin, libnice) or the configuration cannot be used.
    static std::shared_ptr<PeerConnection> create(Configuration const& config, std::string* error);
    virtual ~PeerConnection() = default;

    // Tracks and channels are added before the offer, and appear in it in
    // the order they were added.
    virtual std::shared_ptr<Track> addTrack(VideoDescription const& video, std::string* error) = 0;
    // An Opus track: send only, or, with `received` given, send and
    // receive, the peer's Opus on that section arriving through the
    // receive track it is set to (each packet with its RTP timestamp).
    virtual std::shared_ptr<Track> addAudioTrack(AudioDescription const& audio,
                                                 std::shared_ptr<ReceiveTrack>* received, std::string* error) = 0;
    // A channel negotiated in band. `maxRetransmits` below 0 makes it
    // reliable; 0 or more makes it partially reliable with at most that
    // many retransmissions. `ordered` false lets messages overtake.
    virtual std::shared_ptr<DataChannel> createDataChannel(std::string const& label, bool ordered,
                                                           int maxRetransmits, std::string* error) = 0;
    // A reliable, ordered channel.
    std::shared_ptr<DataChannel> createDataChannel(std::string const& label, std::string* error)
    {
        return createDataChannel(label, true, -1, error);
    }
    virtual std::shared_ptr<ReceiveTrack> addReceiveVideo(ReceiveVideoDescription const& video,
                                                          std::string* error) = 0;
    virtual std::shared_ptr<ReceiveTrack> addReceiveAudio(ReceiveAudioDescription const& audio,
                                                          std::string* error) = 0;

    virtual void onStateChange(std::function<void(State)> callback) = 0;
    // The local offer, reported before candidate gathering ends.
    virtual void onLocalDescription(std::function<void(Description)> callback) = 0;
    virtual void onLocalCandidate(std::function<void(Candidate)> callback) = 0;
    // Each change of the gathering state; Complete comes once.
    virtual void onGatheringStateChange(std::function<void(GatheringState)> callback) = 0;
    virtual GatheringState gatheringState() const = 0;
    // The local offer with every candidate gathered so far inside its
    // media sections (and "a=end-of-candidates" once gathering is
    // complete): what goes to a peer that takes no trickled candidates.
    // Nullopt before the offer is made.
    virtual std::optional<Description> localDescription() const = 0;

    // Makes the offer (once); it arrives through onLocalDescription.
    virtual std::string setLocalDescription() = 0;
    // Applies the peer's answer; an error text when it is refused.
    virtual std::string setRemoteDescription(std::string const& sdp) = 0;
    // Adds one remote candidate (with or without "a="); an empty text, the
    // end of the peer's candidates, is accepted and changes nothing.
    virtual std::string addRemoteCandidate(std::string const& candidate, std::string const& mid) = 0;

    virtual State state() const = 0;
    // The round-trip time in milliseconds from the peer's last receiver
    // report on one of our streams (its LSR and DLSR against the time we
    // sent that sender report); -1 before the first such report.
    // Read without waiting on GStreamer.
    virtual double rtt() const = 0;
    virtual CandidatePair selectedPair() const = 0;
    // Ends the connection; no callback runs once it returns. Safe to call
    // more than once and from a callback.
    virtual void close() = 0;
};

} // namespace rtc
