#include "capture_rig.h"

#include <QThreadPool>

#include <string>

namespace exporttest {

RigOptions withSettings(std::function<void(QSettings&)> settings)
{
    RigOptions o;
    o.settings = std::move(settings);
    return o;
}

RigOptions without(std::initializer_list<char const*> parts)
{
    RigOptions o;
    for (char const* p : parts) {
        std::string const part = p;
        if (part == "dxgidup")
            o.dxgidup = false;
        else if (part == "wgc")
            o.wgc = false;
        else if (part == "window")
            o.window = false;
        else if (part == "windowSystem")
            o.windowSystem = false;
    }
    return o;
}

Rig::Rig(RigOptions const& o)
{
    {
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/folder"), dir.path());
        if (o.settings)
            o.settings(s);
    }
    registry = fakeRegistry(o.dxgidup ? dup : nullptr, o.wgc ? wgc : nullptr);
    auto answer = [this](unsigned* pid, int* w, int* h, std::string* id) { return game.answer(pid, w, h, id); };
    capture = std::make_unique<ExportCapture>(registry.get(), o.windowSystem ? &ws : nullptr, nullptr, answer);
    if (o.vertical)
        vertical = std::make_unique<VerticalCapture>(registry.get(), &ws, capture.get(), answer);
    if (o.window) {
        window = std::make_unique<QQuickWindow>();
        if (vertical)
            vertical->setWindow(window.get());
        else
            capture->setWindow(window.get());
    }
    Log::clear();
}

Rig::~Rig()
{
    if (vertical)
        vertical->shutdown();
    vertical.reset();
    capture->shutdown();
    capture.reset();
    QThreadPool::globalInstance()->waitForDone();
}

QString Rig::lastTarget(FakeControl& c)
{
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.targets.empty() ? QString() : QString::fromStdString(c.targets.back());
}

} // namespace exporttest
