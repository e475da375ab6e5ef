// GStreamer's start-up and the GLib thread that runs the library's bus
// watches and deferred work.
#pragma once

#include <functional>
#include <string>

typedef struct _GMainContext GMainContext;

namespace rtc::runtime {

// Starts GStreamer and the thread once; false with an error text when a
// needed element (webrtcbin, nicesrc, dtlsdec, sctpenc, rtph264pay,
// h264parse, appsrc) is missing.
bool start(std::string* error);

// Makes the DTLS certificate every connection of the process uses, once,
// on a thread of its own, and returns at once (see rtc::preload).
void prepareCertificate();
// Waits up to `timeoutMs` for a certificate that prepareCertificate is
// making; true when none is being made (any more).
bool awaitCertificate(int timeoutMs);

GMainContext* context();

// Runs `work` on the library's thread later.
void post(std::function<void()> work);

void log(char const* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace rtc::runtime
