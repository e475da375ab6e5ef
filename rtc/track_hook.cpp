// The outgoing-packet hook of a send track: the payloader's packets are
// taken off the stream and handed over; each goes on when the hook sends it.
#include "rtc/handles.h"

#include <gst/rtp/gstrtpbuffer.h>

namespace rtc::detail {

namespace {

class HeldPacket : public OutgoingPacket {
public:
    HeldPacket(std::weak_ptr<Core> core, std::shared_ptr<TrackState> track, GstBuffer* buffer)
        : core_(std::move(core)), track_(std::move(track)), buffer_(gst_buffer_ref(buffer))
    {
        gst_buffer_map(buffer_, &map_, GST_MAP_READ);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (gst_rtp_buffer_map(buffer_, GST_MAP_READ, &rtp)) {
            timestamp_ = gst_rtp_buffer_get_timestamp(&rtp);
            marker_ = gst_rtp_buffer_get_marker(&rtp);
            gst_rtp_buffer_unmap(&rtp);
        }
    }
    ~HeldPacket() override
    {
        std::lock_guard lock(mutex_);
        release();
    }

    std::uint8_t const* data() const override { return map_.data; }
    std::size_t size() const override { return map_.size; }
    std::uint32_t timestamp() const override { return timestamp_; }
    bool marker() const override { return marker_; }

    bool send() override
    {
        GstBuffer* buffer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!buffer_)
                return false;
            gst_buffer_unmap(buffer_, &map_);
            buffer = buffer_;
            buffer_ = nullptr;
        }
        auto core = core_.lock();
        GstPad* pad = nullptr;
        if (core) {
            std::lock_guard lock(core->mutex);
            if (!core->tornDown && track_->sendOnPad)
                pad = GST_PAD(gst_object_ref(track_->sendOnPad));
        }
        if (!pad) {
            gst_buffer_unref(buffer);
            return false;
        }
        // The sink pad's stream lock orders this with the stream's events.
        GstFlowReturn const flow = gst_pad_chain(pad, buffer);
        gst_object_unref(pad);
        return flow == GST_FLOW_OK;
    }

private:
    void release()
    {
        if (!buffer_)
            return;
        gst_buffer_unmap(buffer_, &map_);
        gst_buffer_unref(buffer_);
        buffer_ = nullptr;
    }

    std::weak_ptr<Core> core_;
    std::shared_ptr<TrackState> track_;
    std::mutex mutex_;
    GstBuffer* buffer_ = nullptr;
    GstMapInfo map_{};
    std::uint32_t timestamp_ = 0;
    bool marker_ = false;
};

void hand(TrackState* t, GstBuffer* buffer)
{
    std::shared_ptr<TrackState> track;
    {
        std::lock_guard lock(t->core->mutex);
        for (auto const& candidate : t->core->tracks)
            if (candidate.get() == t)
                track = candidate;
    }
    if (!track)
        return;
    t->hookedPackets++;
    t->core->fire(t->onPacket, std::make_shared<HeldPacket>(t->core->weak_from_this(), track, buffer));
}

} // namespace

GstPadProbeReturn packetHookProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* t = static_cast<TrackState*>(data);
    if (!t->hooked)
        return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        hand(t, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            hand(t, gst_buffer_list_get(list, i));
    }
    // Dropped here; what the hook sends goes on from the next pad.
    return GST_PAD_PROBE_DROP;
}

void TrackHandle::setPacketHook(std::function<void(std::shared_ptr<OutgoingPacket>)> hook)
{
    bool const set = static_cast<bool>(hook);
    core_->setCallback(state_->onPacket, std::move(hook));
    state_->hooked = set;
}

} // namespace rtc::detail
