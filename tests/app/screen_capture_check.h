// Whether the screen-area capture ("dxgidup") of a window's place on the
// screen shows that window: for the tests of the windows kept out of
// captures.
#pragma once

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include "capture_test_client.h"
#include "wait.h"

#include <QString>
#include <QWindow>

#include <functional>
#include <memory>

// Captures `window`'s client area and waits until the last picture shows it
// (`shown`) or the last three all leave it out, `shows` judging a picture.
// The event loop runs meanwhile, so a window shown just now gets drawn.
inline bool screenCaptureShows(korvel::BackendRegistry const& registry, QWindow* window,
                               std::function<bool(capture_test::Captured const&)> const& shows, bool shown)
{
    capture_test::FrameSink sink;
    std::unique_ptr<korvel::CaptureSource> source = registry.make_capture("dxgidup");
    if (!source)
        return false;
    korvel::CaptureTarget target;
    target.id = QString::number(window->winId(), 16).toStdString();
    korvel::CaptureOptions options;
    options.client_only = true;
    // A still area gives one picture; repeated, the same one again.
    options.repeat_us = 50000;
    if (!source->start(target, sink.callbacks(), options))
        return false;
    auto const seen = [&](std::vector<capture_test::Captured> const& frames) {
        std::size_t const need = shown ? 1 : 3;
        if (frames.size() < need)
            return false;
        for (std::size_t i = frames.size() - need; i < frames.size(); ++i) {
            if (shows(frames[i]) != shown)
                return false;
        }
        return true;
    };
    bool const ok = korvel::test::waitFor([&] { return sink.wait(seen, 20); }, 10000);
    source->stop();
    return ok;
}
