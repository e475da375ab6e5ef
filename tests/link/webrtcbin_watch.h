// The webrtcbin elements the connections of this process make, noted through
// a GStreamer tracer hook (the one way to reach elements that the WebRTC
// layer keeps to itself), and the ICE transports under one of them.
//
// libnice never reports a component as disconnected (its components start
// so, unsignalled, and no transition leads back there; a connection whose
// checks go unanswered goes straight to failed), so webrtcbin's connection
// reaches "disconnected" only when one of its ICE transports says so. A
// test says so through GStreamer's own transport call, and webrtcbin, the
// WebRTC layer and the Link take it from there as they would from another
// ICE agent.
#pragma once

#include "rtc/runtime.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::linktest {

namespace watch_detail {

struct WatchTracer {
    GstTracer parent;
};
struct WatchTracerClass {
    GstTracerClass parent;
};

inline GType watchTracerType()
{
    static GType const type = g_type_register_static_simple(
        GST_TYPE_TRACER, "KorvelWebrtcbinWatch", sizeof(WatchTracerClass), nullptr, sizeof(WatchTracer), nullptr,
        GTypeFlags(0));
    return type;
}

// Weak references to every webrtcbin made since the first watch.
struct Noted {
    std::mutex mutex;
    std::vector<std::unique_ptr<GWeakRef, void (*)(GWeakRef*)>> bins;
};

inline Noted& noted()
{
    static Noted n;
    return n;
}

inline void onElementNew(GObject*, GstClockTime, GstElement* element)
{
    if (std::string(G_OBJECT_TYPE_NAME(element)) != "GstWebRTCBin")
        return;
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, element);
    std::lock_guard lock(noted().mutex);
    noted().bins.emplace_back(ref, [](GWeakRef* r) {
        g_weak_ref_clear(r);
        delete r;
    });
}

} // namespace watch_detail

// A GStreamer object held by a reference of its own.
template <typename T>
std::shared_ptr<T> held(T* object)
{
    return std::shared_ptr<T>(object, [](T* o) { gst_object_unref(o); });
}

class WebrtcbinWatch {
public:
    // From here on every webrtcbin made is noted; false with an error text
    // when GStreamer does not start.
    static bool start(std::string* error)
    {
        if (!rtc::runtime::start(error))
            return false;
        static bool const hooked = [] {
            auto* tracer = GST_TRACER(g_object_new(watch_detail::watchTracerType(), nullptr));
            gst_object_ref_sink(tracer);
            gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(watch_detail::onElementNew));
            gst_object_unref(tracer); // the hook holds it
            return true;
        }();
        return hooked;
    }

    // The webrtcbins alive now.
    static std::vector<std::shared_ptr<GstElement>> alive()
    {
        std::vector<std::shared_ptr<GstElement>> out;
        std::lock_guard lock(watch_detail::noted().mutex);
        auto& bins = watch_detail::noted().bins;
        for (auto it = bins.begin(); it != bins.end();) {
            if (auto* e = static_cast<GstElement*>(g_weak_ref_get(it->get()))) {
                out.push_back(held(e));
                ++it;
            } else {
                it = bins.erase(it);
            }
        }
        return out;
    }

    // The distinct ICE transports of a webrtcbin's media and data channel
    // transports.
    static std::vector<std::shared_ptr<GstWebRTCICETransport>> iceTransports(GstElement* webrtc)
    {
        std::vector<std::shared_ptr<GstWebRTCICETransport>> out;
        auto add = [&](GstWebRTCDTLSTransport* dtls) {
            if (!dtls)
                return;
            GstWebRTCICETransport* ice = nullptr;
            g_object_get(dtls, "transport", &ice, nullptr);
            gst_object_unref(dtls);
            if (!ice)
                return;
            if (std::none_of(out.begin(), out.end(), [&](auto const& o) { return o.get() == ice; }))
                out.push_back(held(ice));
            else
                gst_object_unref(ice);
        };
        GArray* transceivers = nullptr;
        g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
        for (guint i = 0; transceivers && i < transceivers->len; ++i) {
            GstWebRTCRTPSender* sender = nullptr;
            g_object_get(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "sender", &sender, nullptr);
            if (!sender)
                continue;
            GstWebRTCDTLSTransport* dtls = nullptr;
            g_object_get(sender, "transport", &dtls, nullptr);
            gst_object_unref(sender);
            add(dtls);
        }
        if (transceivers)
            g_array_unref(transceivers);
        GstWebRTCSCTPTransport* sctp = nullptr;
        g_object_get(webrtc, "sctp-transport", &sctp, nullptr);
        if (sctp) {
            GstWebRTCDTLSTransport* dtls = nullptr;
            g_object_get(sctp, "transport", &dtls, nullptr);
            gst_object_unref(sctp);
            add(dtls);
        }
        return out;
    }

    static GstWebRTCICEConnectionState state(GstWebRTCICETransport* ice)
    {
        GstWebRTCICEConnectionState s = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(ice, "state", &s, nullptr);
        return s;
    }
};

} // namespace korvel::linktest
