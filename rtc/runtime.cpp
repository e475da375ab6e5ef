#include "rtc/runtime.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace rtc::runtime {

namespace {

struct Runtime {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::string error;
};

Runtime& instance()
{
    static Runtime* runtime = [] {
        auto* r = new Runtime;
        gst_init(nullptr, nullptr);
        for (char const* name : {"webrtcbin", "nicesrc", "nicesink", "dtlsdec", "sctpenc", "rtph264pay",
                                 "h264parse", "appsrc", "rtprtxsend"}) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) {
                r->error = std::string("GStreamer has no ") + name +
                           " (gstreamer1.0-plugins-bad, gstreamer1.0-nice and gstreamer1.0-plugins-good)";
                return r;
            }
            gst_object_unref(factory);
        }
        r->context = g_main_context_new();
        r->loop = g_main_loop_new(r->context, FALSE);
        std::mutex m;
        std::condition_variable cv;
        bool running = false;
        // The thread lives as long as the process: the bus watches and the
        // deferred tear-downs of every connection run there.
        std::thread([r, &m, &cv, &running] {
            g_main_context_push_thread_default(r->context);
            {
                // Told under the lock: the waiter's mutex and condition
                // live on its stack and go as soon as it has woken.
                std::lock_guard lock(m);
                running = true;
                cv.notify_all();
            }
            g_main_loop_run(r->loop);
        }).detach();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return running; });
        return r;
    }();
    return *runtime;
}

gboolean runPosted(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void freePosted(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

bool start(std::string* error)
{
    Runtime& r = instance();
    if (!r.error.empty()) {
        if (error)
            *error = r.error;
        return false;
    }
    return true;
}

// The certificate's making, from its start to its end: a process that
// exits meanwhile would tear OpenSSL down under it.
struct CertificateWork {
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = false;
};

CertificateWork& certificateWork()
{
    static auto* work = new CertificateWork;
    return *work;
}

void certificateDone()
{
    CertificateWork& work = certificateWork();
    std::lock_guard lock(work.mutex);
    work.pending = false;
    work.cv.notify_all();
}

void prepareCertificate()
{
    static std::once_flag once;
    std::call_once(once, [] {
        {
            std::lock_guard lock(certificateWork().mutex);
            certificateWork().pending = true;
        }
        // On a thread of its own: the start may still be under way on the
        // caller's (the Link starts the library on a thread of its own), and
        // on the library's thread the key would hold up the bus watches of
        // connections already open.
        std::thread([] {
            // GStreamer makes the certificate with the first DTLS element
            // and keeps it for the process.
            if (start(nullptr)) {
                if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr)) {
                    gchar* pem = nullptr;
                    g_object_get(dtls, "pem", &pem, nullptr);
                    g_free(pem);
                    gst_object_unref(dtls);
                }
            }
            certificateDone();
        }).detach();
    });
}

bool awaitCertificate(int timeoutMs)
{
    CertificateWork& work = certificateWork();
    std::unique_lock lock(work.mutex);
    return work.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !work.pending; });
}

GMainContext* context()
{
    return instance().context;
}

void post(std::function<void()> work)
{
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, runPosted, new std::function<void()>(std::move(work)), freePosted);
    g_source_attach(source, context());
    g_source_unref(source);
}

void log(char const* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "rtc: %s\n", text);
}

} // namespace rtc::runtime
