// Data channels: webrtcbin's channel with a buffered amount that counts what
// SCTP has not sent yet.
#include "rtc/handles.h"

#include <algorithm>

namespace rtc::detail {

namespace {

bool fail(std::string* error, std::string const& text)
{
    if (error)
        *error = text;
    return false;
}

void onChannelOpen(GstWebRTCDataChannel* channel, gpointer data)
{
    auto* c = static_cast<ChannelState*>(data);
    gint id = -1;
    g_object_get(channel, "id", &id, nullptr);
    c->stream = id;
    c->open = true;
    c->core->fire(c->onOpen);
}

void onChannelClose(GstWebRTCDataChannel*, gpointer data)
{
    auto* c = static_cast<ChannelState*>(data);
    if (!c->open.exchange(false))
        return;
    c->core->fire(c->onClosed);
}

void onChannelError(GstWebRTCDataChannel*, GError* error, gpointer data)
{
    auto* c = static_cast<ChannelState*>(data);
    runtime::log("data channel %s: %s", c->label.c_str(), error ? error->message : "error");
}

void onChannelText(GstWebRTCDataChannel*, gchar* text, gpointer data)
{
    auto* c = static_cast<ChannelState*>(data);
    std::string message = text ? text : "";
    c->core->fire(c->onText, std::move(message));
}

void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data)
{
    auto* c = static_cast<ChannelState*>(data);
    gsize size = 0;
    auto const* p = bytes ? static_cast<std::uint8_t const*>(g_bytes_get_data(bytes, &size)) : nullptr;
    std::vector<std::uint8_t> message(p, p + size);
    c->core->fire(c->onBinary, std::move(message));
}

} // namespace

std::shared_ptr<DataChannel> PeerConnectionHandle::createDataChannel(std::string const& label, bool ordered,
                                                                     int maxRetransmits, std::string* error)
{
    {
        std::lock_guard lock(core_->mutex);
        if (core_->offered || core_->tornDown) {
            fail(error, "data channels are made before the offer");
            return nullptr;
        }
    }
    GstWebRTCDataChannel* channel = nullptr;
    GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(ordered), nullptr);
    if (maxRetransmits >= 0)
        gst_structure_set(options, "max-retransmits", G_TYPE_INT, maxRetransmits, nullptr);
    g_signal_emit_by_name(core_->webrtc, "create-data-channel", label.c_str(), options, &channel);
    gst_structure_free(options);
    if (!channel) {
        fail(error, "webrtcbin makes no data channel");
        return nullptr;
    }
    auto c = std::make_shared<ChannelState>();
    c->core = core_.get();
    c->label = label;
    c->channel = channel;
    g_signal_connect(channel, "on-open", G_CALLBACK(onChannelOpen), c.get());
    g_signal_connect(channel, "on-close", G_CALLBACK(onChannelClose), c.get());
    g_signal_connect(channel, "on-error", G_CALLBACK(onChannelError), c.get());
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onChannelText), c.get());
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onChannelData), c.get());
    {
        std::lock_guard lock(core_->mutex);
        core_->channels.push_back(c);
    }
    return std::make_shared<ChannelHandle>(core_, c);
}

std::string ChannelHandle::label() const
{
    return state_->label;
}

bool ChannelHandle::sendChecked(std::size_t size, std::string* error, std::function<bool(GError**)> const& push)
{
    if (!state_->open || !state_->channel)
        return fail(error, "the data channel is not open");
    std::size_t const limit = maxMessageSize();
    if (size > limit)
        return fail(error, "a message of " + std::to_string(size) + " bytes is over the peer's limit of " +
                               std::to_string(limit));
    // Counted before it is handed over, so that SCTP's count never runs
    // ahead of it.
    state_->handedOver += size;
    GError* gerror = nullptr;
    if (!push(&gerror)) {
        state_->handedOver -= size;
        fail(error, gerror ? gerror->message : "the data channel refused the message");
        g_clear_error(&gerror);
        return false;
    }
    return true;
}

bool ChannelHandle::send(std::string const& text, std::string* error)
{
    if (text.find('\0') != std::string::npos)
        return fail(error, "a text message holds a NUL character");
    return sendChecked(text.size(), error, [&](GError** gerror) {
        return gst_webrtc_data_channel_send_string_full(state_->channel, text.c_str(), gerror) != FALSE;
    });
}

bool ChannelHandle::send(std::uint8_t const* data, std::size_t size, std::string* error)
{
    return sendChecked(size, error, [&](GError** gerror) {
        GBytes* bytes = g_bytes_new(data, size);
        gboolean const ok = gst_webrtc_data_channel_send_data_full(state_->channel, bytes, gerror);
        g_bytes_unref(bytes);
        return ok != FALSE;
    });
}

bool ChannelHandle::isOpen() const
{
    return state_->open;
}

void ChannelHandle::close()
{
    if (state_->channel && state_->open)
        gst_webrtc_data_channel_close(state_->channel);
}

std::size_t ChannelHandle::bufferedAmount() const
{
    return state_->buffered();
}

void ChannelHandle::setBufferedAmountLowThreshold(std::size_t bytes)
{
    state_->lowThreshold = bytes;
}

std::size_t ChannelHandle::maxMessageSize() const
{
    std::size_t const local = core_->localMaxMessage();
    long long remote = -1;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->remoteSet)
            return local;
        remote = core_->remoteMaxMessage;
    }
    if (remote < 0)
        remote = 65536; // what a peer that names no limit takes
    if (remote == 0)
        return local;   // no limit of its own
    return std::min(local, static_cast<std::size_t>(remote));
}

void ChannelHandle::onOpen(std::function<void()> callback)
{
    core_->setCallback(state_->onOpen, std::move(callback));
}

void ChannelHandle::onClosed(std::function<void()> callback)
{
    core_->setCallback(state_->onClosed, std::move(callback));
}

void ChannelHandle::onText(std::function<void(std::string)> callback)
{
    core_->setCallback(state_->onText, std::move(callback));
}

void ChannelHandle::onBinary(std::function<void(std::vector<std::uint8_t>)> callback)
{
    core_->setCallback(state_->onBinary, std::move(callback));
}

void ChannelHandle::onBufferedAmountLow(std::function<void()> callback)
{
    core_->setCallback(state_->onLow, std::move(callback));
}

} // namespace rtc::detail
