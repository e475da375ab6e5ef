// GamepadReader: the vibration test and the haptics view.
#include "inputs/gamepadreader.h"

#include "inputs/gamepadreader_internal.h"
#include "inputs/padhaptics.h"
#include "inputs/padrumble.h"

#include <QDateTime>
#include <QSettings>

#include <SDL3/SDL.h>

#include <algorithm>

namespace {

// The audio output a DualSense controller presents; the platform takes the
// first active output whose name contains this, ignoring case.
constexpr char kHapticsDevice[] = "Wireless Controller";
// A view that could not start tries again this much later.
constexpr qint64 kHapticsRetryMs = 3000;

} // namespace

// ---------------------------------------------------------------------------
// Vibration test

void GamepadReader::setRumbleStrength(int percent)
{
    percent = std::clamp(percent, 10, 100);
    if (percent == m_rumbleStrength)
        return;
    m_rumbleStrength = percent;
    QSettings().setValue(QStringLiteral("pad/rumble_strength"), percent);
    emit rumbleSettingsChanged();
}

void GamepadReader::setRumbleBoost(bool on)
{
    if (on == m_rumbleBoost)
        return;
    m_rumbleBoost = on;
    QSettings().setValue(QStringLiteral("pad/rumble_boost"), on);
    emit rumbleSettingsChanged();
}

void GamepadReader::testRumble(QString const& pattern)
{
    if (!m_pad || !m_canRumble)
        return;
    m_rumblePattern = pattern;
    m_patternClock.restart();
    if (!m_rumbleTimer.isActive())
        m_rumbleTimer.start();
    qCInfo(lcPad) << "rumble test:" << pattern << "strength" << m_rumbleStrength << "boost" << m_rumbleBoost;
    rumbleStep();
}

void GamepadReader::rumbleStep()
{
    double const t = (m_heldPatternMs >= 0 ? m_heldPatternMs : m_patternClock.elapsed()) / 1000.0;
    if (!m_pad || t >= pad::patternEnd(m_rumblePattern)) {
        stopRumble();
        return;
    }
    pad::RumbleLevels const l = pad::patternLevels(m_rumblePattern, t, m_rumbleStrength, m_rumbleBoost);
    m_rumbleLow = l.heavy;
    m_rumbleHigh = l.light;
    m_rumbleLeftTrigger = l.leftTrigger;
    m_rumbleRightTrigger = l.rightTrigger;
    // Each command lasts 100 ms and is renewed every 20 ms, so the motors
    // stop by themselves soon after the steps stop coming.
    SDL_RumbleGamepad(m_pad, pad::motorValue(l.heavy), pad::motorValue(l.light), 100);
    if (m_canTriggerRumble)
        SDL_RumbleGamepadTriggers(m_pad, pad::motorValue(l.leftTrigger), pad::motorValue(l.rightTrigger), 100);
    emit rumbleChanged();
}

void GamepadReader::stopRumble()
{
    m_rumbleTimer.stop();
    m_rumblePattern.clear();
    m_rumbleLow = m_rumbleHigh = m_rumbleLeftTrigger = m_rumbleRightTrigger = 0.0;
    if (m_pad) {
        SDL_RumbleGamepad(m_pad, 0, 0, 0);
        if (m_canTriggerRumble)
            SDL_RumbleGamepadTriggers(m_pad, 0, 0, 0);
    }
    emit rumbleChanged();
}

// ---------------------------------------------------------------------------
// Haptics view

void GamepadReader::startHaptics()
{
    if (m_haptics || m_hapticsStart)
        return;
    m_nextHapticsAttempt = QDateTime::currentMSecsSinceEpoch() + kHapticsRetryMs;
    auto capture = korvel::platform::make_endpoint_loopback();
    if (!capture)
        return;
    // A meter of its own: a start that is dropped later may still have fed
    // the previous one.
    m_meter = std::make_shared<pad::HapticMeter>();

    // The start waits for the sound server (seconds when it hangs), so it
    // runs on a worker; the GUI thread adopts the result.
    auto start = std::make_shared<HapticsStart>();
    start->capture = std::move(capture);
    m_hapticsStart = start;
    if (m_hapticsStarter.joinable())
        m_hapticsStarter.join();
    std::shared_ptr<pad::HapticMeter> const meter = m_meter;
    m_hapticsStarter = std::thread([this, start, meter] {
        start->started = start->capture->start(
            kHapticsDevice, [meter](float const* samples, int frames, int channels) {
                meter->push(samples, frames, channels);
            });
        QMetaObject::invokeMethod(this, [this, start] { adoptHaptics(start); }, Qt::QueuedConnection);
    });
}

void GamepadReader::adoptHaptics(std::shared_ptr<HapticsStart> const& start)
{
    if (start != m_hapticsStart)
        return;
    m_hapticsStart.reset();
    if (m_hapticsStarter.joinable())
        m_hapticsStarter.join();
    std::unique_ptr<korvel::platform::EndpointLoopback> capture = std::move(start->capture);
    if (!start->started)
        return; // silent: tried again at the next attempt
    if (!start->wanted || !m_enabled) {
        capture->stop();
        // Enabled again while the old start was under way: start anew.
        if (m_enabled)
            m_nextHapticsAttempt = 0;
        return;
    }
    m_haptics = std::move(capture);
    m_hapticsDevice = QString::fromStdString(m_haptics->device_name());
    qCInfo(lcPad) << "haptics: listening to" << m_hapticsDevice << m_haptics->channels() << "channels";
    emit hapticsStateChanged();
}

void GamepadReader::endHapticsStart()
{
    if (m_hapticsStarter.joinable())
        m_hapticsStarter.join();
    if (m_hapticsStart) {
        if (m_hapticsStart->capture)
            m_hapticsStart->capture->stop();
        m_hapticsStart.reset();
    }
}

void GamepadReader::stopHaptics()
{
    if (m_hapticsStart)
        m_hapticsStart->wanted = false;
    if (m_haptics) {
        m_haptics->stop();
        m_haptics.reset();
    }
    m_hapticLeft = 0.0;
    m_hapticRight = 0.0;
    m_meter->takeLeft();
    m_meter->takeRight();
    if (!m_hapticsDevice.isEmpty()) {
        m_hapticsDevice.clear();
        emit hapticsStateChanged();
    }
    emit hapticChanged();
}

void GamepadReader::updateHaptics()
{
    if (!m_haptics) {
        if (QDateTime::currentMSecsSinceEpoch() >= m_nextHapticsAttempt)
            startHaptics();
        return;
    }
    pad::HapticStep const step =
        pad::hapticStep(m_hapticLeft, m_hapticRight, m_meter->takeLeft(), m_meter->takeRight());
    if (step.rose) {
        qCInfo(lcPad).noquote() << "haptics: left" << QString::number(step.left, 'f', 2) << "right"
                                << QString::number(step.right, 'f', 2);
    }
    m_hapticLeft = step.left;
    m_hapticRight = step.right;
    if (step.changed)
        emit hapticChanged();
}
