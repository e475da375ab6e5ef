// The public objects: thin handles on the connection's shared state.
#pragma once

#include "rtc/core.h"

namespace rtc::detail {

class PeerConnectionHandle : public PeerConnection {
public:
    explicit PeerConnectionHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~PeerConnectionHandle() override;

    std::shared_ptr<Track> addTrack(VideoDescription const& video, std::string* error) override;
    std::shared_ptr<Track> addAudioTrack(AudioDescription const& audio, std::shared_ptr<ReceiveTrack>* received,
                                         std::string* error) override;
    using PeerConnection::createDataChannel;
    std::shared_ptr<DataChannel> createDataChannel(std::string const& label, bool ordered, int maxRetransmits,
                                                   std::string* error) override;
    std::shared_ptr<ReceiveTrack> addReceiveVideo(ReceiveVideoDescription const& video, std::string* error) override;
    std::shared_ptr<ReceiveTrack> addReceiveAudio(ReceiveAudioDescription const& audio, std::string* error) override;
    void onStateChange(std::function<void(State)> callback) override;
    void onLocalDescription(std::function<void(Description)> callback) override;
    void onLocalCandidate(std::function<void(Candidate)> callback) override;
    void onGatheringStateChange(std::function<void(GatheringState)> callback) override;
    GatheringState gatheringState() const override;
    std::optional<Description> localDescription() const override;
    std::string setLocalDescription() override;
    std::string setRemoteDescription(std::string const& sdp) override;
    std::string addRemoteCandidate(std::string const& candidate, std::string const& mid) override;
    State state() const override;
    double rtt() const override;
    CandidatePair selectedPair() const override;
    void close() override;

private:
    std::shared_ptr<Core> core_;
};

class TrackHandle : public Track {
public:
    TrackHandle(std::shared_ptr<Core> core, std::shared_ptr<TrackState> state)
        : core_(std::move(core)), state_(std::move(state)) {}
    bool send(std::uint8_t const* data, std::size_t size, double seconds, std::string* error) override;
    bool isOpen() const override;
    std::string mid() const override;
    TrackStats stats() const override;
    void onOpen(std::function<void()> callback) override;
    void onClosed(std::function<void()> callback) override;
    void onKeyframeRequest(std::function<void()> callback) override;
    void setPacketHook(std::function<void(std::shared_ptr<OutgoingPacket>)> hook) override;

private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<TrackState> state_;
};

class ReceiveHandle : public ReceiveTrack {
public:
    ReceiveHandle(std::shared_ptr<Core> core, std::shared_ptr<ReceiveState> state)
        : core_(std::move(core)), state_(std::move(state)) {}
    std::string mid() const override;
    ReceiveStats stats() const override;
    void onPayloadType(std::function<void(int)> callback) override;
    void onFrame(std::function<void(std::uint8_t const*, std::size_t, std::uint32_t)> callback) override;
    bool requestKeyframe(std::string* error) override;
    bool requestBitrate(std::uint32_t bitsPerSecond, std::string* error) override;

private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<ReceiveState> state_;
};

class ChannelHandle : public DataChannel {
public:
    ChannelHandle(std::shared_ptr<Core> core, std::shared_ptr<ChannelState> state)
        : core_(std::move(core)), state_(std::move(state)) {}
    std::string label() const override;
    bool send(std::string const& text, std::string* error) override;
    bool send(std::uint8_t const* data, std::size_t size, std::string* error) override;
    bool isOpen() const override;
    void close() override;
    std::size_t bufferedAmount() const override;
    void setBufferedAmountLowThreshold(std::size_t bytes) override;
    std::size_t maxMessageSize() const override;
    void onOpen(std::function<void()> callback) override;
    void onClosed(std::function<void()> callback) override;
    void onText(std::function<void(std::string)> callback) override;
    void onBinary(std::function<void(std::vector<std::uint8_t>)> callback) override;
    void onBufferedAmountLow(std::function<void()> callback) override;

private:
    bool sendChecked(std::size_t size, std::string* error, std::function<bool(GError**)> const& push);
    std::shared_ptr<Core> core_;
    std::shared_ptr<ChannelState> state_;
};

} // namespace rtc::detail
