import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "MicCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: micC } }
    Component { id: micC; MicCard {} }
    Component { id: meterComp; MicMeterDouble {} }
    Component { id: micComp; MicDouble {} }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function withSources() {
        app.micMeter = createTemporaryObject(meterComp, testCase)
        app.mic = createTemporaryObject(micComp, testCase)
    }

    function makeCard(props) {
        const host = createTemporaryObject(hostComp, testCase, props || {})
        verify(host && host.body)
        return host.body
    }

    function liveCard() {
        withSources()
        app.micMeter.live = true
        const card = makeCard()
        tryCompare(card, "liveMix", 1)
        return card
    }

    function bands(values) {
        const out = []
        for (let i = 0; i < 32; ++i)
            out.push(values[i] === undefined ? 0 : values[i])
        return out
    }

    function fuzzyColour(actual, expected, what) {
        const e = Qt.color(expected)
        verify(Math.abs(actual.r - e.r) < 0.005 && Math.abs(actual.g - e.g) < 0.005
               && Math.abs(actual.b - e.b) < 0.005, what + ": " + actual + " against " + e)
    }

    function test_createdInactive() {
        withSources()
        const card = makeCard({ active: false })
        compare(app.useCalls.length, 1)
        compare(app.useCalls[0][0], app.micMeter)
        compare(app.useCalls[0][1], card)
        compare(app.useCalls[0][2], false)
        verify(!app.micMeter.enabled)
        app.micMeter.publish({ bands: bands([1, 0.5]), level: 0.7, peak: 0.8, wave: [0, 1, -1] })
        compare(card.bands.length, 0)
        compare(card.level, 0)
        compare(card.peak, 0)
        compare(card.wavePoints.length, 0)
    }

    function test_takesUpdatesWhileActive() {
        withSources()
        const card = makeCard()
        verify(app.micMeter.enabled)
        app.micMeter.publish({ bands: bands([0.25, 1.4, -0.2]), level: 0.4, peak: 0.6, wave: [0, 0.5, 2, -1, -3] })
        compare(card.bands.length, 32)
        compare(card.level, 0.4)
        compare(card.peak, 0.6)
        // Five samples across the 228-wide area, about its middle line at 43,
        // 30.96 per full scale, clamped to -1..1.
        const expected = [[0, 43], [57, 43 - 0.5 * 30.96], [114, 43 - 30.96], [171, 43 + 30.96], [228, 43 + 30.96]]
        compare(card.wavePoints.length, 5)
        for (let i = 0; i < 5; ++i) {
            fuzzyCompare(card.wavePoints[i].x, expected[i][0], 1e-4, "x " + i)
            fuzzyCompare(card.wavePoints[i].y, expected[i][1], 1e-4, "y " + i)
        }
        // Bands out of range are clamped for the bars.
        compare(findChild(card, "bar0").liveV, 0.25)
        compare(findChild(card, "bar1").liveV, 1)
        compare(findChild(card, "bar2").liveV, 0)

        // Too short a wave draws none; the other figures are still taken.
        app.micMeter.publish({ bands: [0.3], level: 0.2, peak: 0.3, wave: [0.5] })
        compare(card.wavePoints.length, 0)
        compare(card.level, 0.2)
        compare(findChild(card, "bar0").liveV, 0.3)
        compare(findChild(card, "bar1").liveV, 0) // missing bands draw as 0
    }

    function test_switchingOffClearsAtOnce() {
        const card = liveCard()
        const host = card.parent.parent
        app.micMeter.publish({ bands: bands([1, 1]), level: 0.8, peak: 0.9, wave: [0, 0.5, -0.5] })
        verify(findChild(card, "meterFill").height > 60)
        verify(findChild(card, "peakTick").visible)
        host.active = false
        compare(card.bands.length, 0)
        compare(card.wavePoints.length, 0)
        compare(card.level, 0)
        compare(card.peak, 0)
        compare(findChild(card, "meterFill").height, 0)
        verify(!findChild(card, "peakTick").visible)
        verify(!findChild(card, "wave").visible)
        // The card was the meter's last user.
        verify(!app.micMeter.enabled)
        const last = app.useCalls[app.useCalls.length - 1]
        compare(last[2], false)
        // No more updates are taken.
        app.micMeter.publish({ bands: bands([1]), level: 0.5 })
        compare(card.level, 0)
    }

    function test_labels_data() {
        return [
            { tag: "live", live: true, muted: false, label: "LIVE", pill: false, colour: "ice" },
            { tag: "live while muted", live: true, muted: true, label: "LIVE", pill: false, colour: "ice" },
            { tag: "muted", live: false, muted: true, label: "MUTED", pill: "Mic muted", colour: "muted" },
            { tag: "off", live: false, muted: false, label: "OFF", pill: "Mic off", colour: "muted" },
        ]
    }
    function test_labels(data) {
        withSources()
        app.mic.muted = data.muted
        app.micMeter.live = data.live
        const card = makeCard()
        tryCompare(card, "liveMix", data.live ? 1 : 0)
        const label = findChild(card, "stateLabel")
        compare(label.text, data.label)
        fuzzyColour(label.color, data.colour === "ice" ? card.ice : Theme.textMuted, "label")
        compare(findChild(card, "liveDot").visible, data.live)
        compare(findChild(card, "slash").visible, !data.live)
        compare(findChild(card, "micIcon").opacity, data.live ? 1 : 0.45)
        compare(findChild(card, "idlePill").visible, data.pill !== false)
        if (data.pill !== false)
            compare(findChild(card, "idleLabel").text, data.pill)
        compare(findChild(card, "wave").visible, false) // no wave points published
    }

    function test_noMeter() {
        app.mic = createTemporaryObject(micComp, testCase, { muted: true })
        const card = makeCard()
        compare(app.useCalls.length, 0)
        verify(!card.live)
        compare(findChild(card, "stateLabel").text, "MUTED")
        app.mic.muted = false
        compare(findChild(card, "stateLabel").text, "OFF")
        compare(findChild(card, "idleLabel").text, "Mic off")
    }

    function test_peakTick_data() {
        return [
            { tag: "0.95", peak: 0.95, shown: true, danger: true },
            { tag: "0.921", peak: 0.921, shown: true, danger: true },
            { tag: "0.92", peak: 0.92, shown: true, danger: false },
            { tag: "0.5", peak: 0.5, shown: true, danger: false },
            { tag: "0.021", peak: 0.021, shown: true, danger: false },
            { tag: "0.02", peak: 0.02, shown: false, danger: false },
            { tag: "1.7", peak: 1.7, shown: true, danger: true },
        ]
    }
    function test_peakTick(data) {
        const card = liveCard()
        app.micMeter.publish({ peak: data.peak, level: 0.5 })
        const tick = findChild(card, "peakTick")
        compare(tick.visible, data.shown)
        compare(tick.color, data.danger ? Theme.danger : Qt.color("#ffffff"))
        const p = Math.min(1, data.peak)
        fuzzyCompare(tick.y, 82 - p * 82 - 1, 1e-6)
        compare(tick.width, 10)
        compare(tick.x, -2)
        compare(findChild(card, "meterFill").height, 41)
    }

    function test_bar_data() {
        return [
            { tag: "full", v: 1, height: 86, tip: "magenta" },
            { tag: "half", v: 0.5, height: 43, tip: "violet" },
            { tag: "silent", v: 0, height: 3, tip: "cyan" },
        ]
    }
    function test_bar(data) {
        const card = liveCard()
        app.micMeter.publish({ bands: bands([0, 0, 0, 0, 0, 0, 0, data.v]) })
        const bar = findChild(card, "bar7")
        const pill = findChild(bar, "pill")
        compare(pill.height, data.height)
        fuzzyCompare(pill.width, 0.58 * 228 / 32, 1e-6)
        compare(pill.radius, pill.width / 2)
        // Centred in its slot, growing up and down from the middle line.
        fuzzyCompare(bar.x, 7 * 7.125, 1e-6)
        fuzzyCompare(pill.y + pill.height / 2, 43, 1e-6)
        const stops = pill.gradient.stops
        fuzzyColour(stops[0].color, card[data.tip], "top tip")
        fuzzyColour(stops[2].color, card[data.tip], "bottom tip")
        fuzzyColour(stops[1].color, card.ice, "middle")
        if (data.tip === "violet")
            fuzzyColour(stops[0].color, Theme.accent, "accent tip")
    }

    // Over a silent live microphone the caps left by a loud moment fall a
    // step on every update the card takes, also when the bar's value stays.
    // The glow takes a new picture of the bars at most every 100 ms: a burst
    // of updates leaves one waiting, which follows once the burst is over.
    function test_glowFollowsInFewPictures() {
        const card = liveCard()
        const glow = findChild(card, "glowSource")
        verify(glow)
        tryVerify(function () { return !glow.pending })
        for (let i = 0; i < 5; ++i)
            app.micMeter.publish({ bands: bands([0.2 * i, 1 - 0.2 * i]), level: 0.1 * i, peak: 0.5, wave: [0, 0.5 - 0.1 * i] })
        verify(glow.pending, "every update took a picture")
        tryVerify(function () { return !glow.pending })
    }

    function test_capsFallOverSilence() {
        const card = liveCard()
        const bar = findChild(card, "bar3")
        app.micMeter.publish({ bands: bands([0, 0, 0, 0.9]) })
        fuzzyCompare(bar.cap, 0.9, 1e-6)
        const up = findChild(bar, "capUp")
        const down = findChild(bar, "capDown")
        verify(up.visible && down.visible)
        fuzzyCompare(up.y, 43 - 0.9 * 43 - 4, 1e-5)
        fuzzyCompare(down.y, 43 + 0.9 * 43 + 2, 1e-5)
        compare(up.opacity, 0.75)
        compare(down.opacity, 0.35)

        const silence = bands([])
        for (let i = 1; i <= 5; ++i) {
            app.micMeter.publish({ bands: silence })
            fuzzyCompare(bar.cap, 0.9 - 0.012 * i, 1e-6, "update " + i)
        }
        // The cap follows a value that rises above it at once.
        app.micMeter.publish({ bands: bands([0, 0, 0, 0.95]) })
        fuzzyCompare(bar.cap, 0.95, 1e-6)
        // Low caps are not drawn.
        app.micMeter.publish({ bands: bands([0, 0, 0, 0.05]) })
        for (let i = 0; i < 80; ++i)
            app.micMeter.publish({ bands: silence })
        verify(bar.cap <= 0.08)
        verify(!up.visible && !down.visible)
    }

    // A meter at rest publishes the same figures on every tick; in the idle
    // look the card takes a repeat as nothing (no redraw), a change as an
    // update, and once live it takes every update (its caps fall on each).
    function test_repeatsAtRestAreNotTaken() {
        withSources()
        const card = makeCard()
        const took = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'took' }", testCase)
        took.target = card
        const rest = { bands: bands([0, 0]), level: 0, peak: 0, wave: [0, 0, 0, 0] }
        app.micMeter.publish(rest)
        compare(took.count, 1)
        app.micMeter.publish(rest)
        app.micMeter.publish({ level: 0.00001 })
        compare(took.count, 1, "a repeat at rest")
        app.micMeter.publish({ level: 0.2 })
        compare(took.count, 2, "a change")
        compare(card.level, 0.2)
        app.micMeter.live = true
        tryCompare(card, "liveMix", 1)
        const before = took.count
        app.micMeter.publish({})
        app.micMeter.publish({})
        compare(took.count, before + 2, "live")
    }

    // Live over a silent microphone the meter repeats its figures on every
    // tick: the card lets its caps fall on each but builds no new bars or
    // wave for a repeat, so the overlay draws nothing for it.
    function test_liveRepeatsBuildNothingNew() {
        const card = liveCard()
        const figures = { bands: bands([0, 0, 0.5]), level: 0.1, peak: 0.2, wave: [0, 0.25, -0.25, 0] }
        app.micMeter.publish(figures)
        const wave = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'wavePointsChanged' }", testCase)
        wave.target = card
        const bars = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'bandsChanged' }", testCase)
        bars.target = card
        const bar = findChild(card, "bar2")
        bar.cap = 0.6
        app.micMeter.publish(figures)
        app.micMeter.publish(figures)
        compare(wave.count, 0)
        compare(bars.count, 0)
        fuzzyCompare(bar.cap, 0.6 - 2 * 0.012, 1e-6, "the cap still falls")
        app.micMeter.publish({ wave: [0, 0.5, -0.5, 0] })
        compare(wave.count, 1)
    }

    // The idle wave's breathing takes no new glow picture: each picture of
    // the layer costs a frame of the whole overlay of its own.
    function test_idleStepsTakeNoGlowPicture() {
        withSources()
        const card = makeCard()
        const glow = findChild(card, "glowSource")
        tryVerify(function () { return !glow.pending })
        const last = glow.lastMs
        card.phase = 1
        card.phase = 2
        verify(!glow.pending)
        compare(glow.lastMs, last)
    }

    // The idle wave steps on the cards' shared clock while the card is shown
    // and not fully live, the live dot's pulse while it is shown and live;
    // a hidden or destroyed card leaves the clock, which otherwise would go
    // on drawing the overlay 20 times a second.
    function test_sharedSteps_data() {
        return [
            { tag: "shown, no sound", active: true, live: false, wave: true, dot: false },
            { tag: "shown, live", active: true, live: true, wave: false, dot: true },
            { tag: "hidden, no sound", active: false, live: false, wave: false, dot: false },
            { tag: "hidden, live", active: false, live: true, wave: false, dot: false },
        ]
    }
    function test_sharedSteps(data) {
        withSources()
        app.micMeter.live = data.live
        const host = createTemporaryObject(hostComp, testCase, { active: data.active })
        const card = host.body
        tryCompare(card, "liveMix", data.live ? 1 : 0)
        const wave = findChild(card, "idleWave")
        const dot = findChild(card, "dotPulse")
        compare(OverlaySteps.users.indexOf(wave) >= 0, data.wave, "the wave")
        compare(OverlaySteps.users.indexOf(dot) >= 0, data.dot, "the dot")
        compare(OverlaySteps.running, data.wave || data.dot)
        if (data.wave) {
            const from = card.phase
            tryVerify(function () { return card.phase !== from })
        }
        host.active = !data.active
        compare(OverlaySteps.users.indexOf(wave) >= 0, !data.active && !data.live, "the wave, switched")
        compare(OverlaySteps.users.indexOf(dot) >= 0, !data.active && data.live, "the dot, switched")
        host.destroy()
        tryVerify(function () { return OverlaySteps.users.length === 0 }, 5000, "the card left the steps")
    }

    // The wave's steps are 100 ms apart while the end of a bar moves less
    // than a pixel in that time where the card is shown (0.59 of the card's
    // units), else 50 ms; a card scaled while its wave runs asks again.
    function test_idleWaveSpacing_data() {
        return [
            { tag: "on a 1080p game", scale: 1.2, spacing: 100, rescaled: 2.4 },
            { tag: "on a 1440p game", scale: 1.6, spacing: 100, rescaled: 2.4 },
            { tag: "on a 2160p game", scale: 2.4, spacing: 50, rescaled: 1.2 },
        ]
    }
    function test_idleWaveSpacing(data) {
        withSources()
        const host = createTemporaryObject(hostComp, testCase, { displayScale: data.scale })
        const wave = findChild(host.body, "idleWave")
        verify(wave.running)
        compare(OverlaySteps.spacings[OverlaySteps.users.indexOf(wave)], data.spacing)
        compare(OverlaySteps.interval, data.spacing)
        host.displayScale = data.rescaled
        tryCompare(OverlaySteps, "interval", data.spacing === 100 ? 50 : 100)
        host.destroy()
        tryVerify(function () { return OverlaySteps.users.length === 0 }, 5000, "the card left the steps")
    }

    function test_idleWave() {
        withSources()
        const card = makeCard()
        // The bars breathe between 0.05 and 0.12 of the height, the crests
        // travelling from left to right.
        card.phase = Math.PI / 4
        const b0 = findChild(card, "bar0")
        const b1 = findChild(card, "bar1")
        fuzzyCompare(b0.v, 0.05 + 0.035 * (1 + Math.sin(Math.PI / 2)), 1e-6)
        fuzzyCompare(b1.v, 0.05 + 0.035 * (1 + Math.sin(Math.PI / 2 - 0.38)), 1e-6)
        compare(findChild(b0, "pill").opacity, 0.55)
        fuzzyColour(findChild(b0, "pill").gradient.stops[1].color, card.cyan, "idle middle")
        verify(!findChild(b0, "capUp").visible)
        // Not fully live: the wave runs.
        tryVerify(function () { return card.phase !== Math.PI / 4 }, 1000)
    }

    function test_accentFollows() {
        withSources()
        app.micMeter.live = true
        const card = makeCard()
        Theme.accent = "#3399ff"
        const a = Qt.color("#3399ff")
        const t = 0x55 / 0xff
        fuzzyColour(card.cyan, Qt.rgba(a.r * (1 - t) + t, a.g * (1 - t) + t, a.b * (1 - t) + t, 1), "cyan")
        fuzzyColour(card.ice, Theme.accentSoft, "ice")
        fuzzyColour(card.violet, a, "violet")
        fuzzyColour(card.magenta, "#ff3b3b", "magenta")
        tryCompare(findChild(card, "micDisc"), "color", Qt.rgba(0, 0.655, 1, 0.18))
    }

    function test_users() {
        withSources()
        const meter = app.micMeter
        const one = createTemporaryObject(hostComp, testCase)
        const two = createTemporaryObject(hostComp, testCase)
        verify(meter.enabled)
        one.active = false
        verify(meter.enabled)
        two.destroy()
        tryVerify(function () { return !meter.enabled })
        const last = app.useCalls[app.useCalls.length - 1]
        compare(last[0], meter)
        compare(last[2], false)
        one.active = true
        verify(meter.enabled)
    }

    function test_geometry() {
        withSources()
        const card = makeCard({ displayScale: 2 })
        compare(card.width, 320)
        compare(card.height, 110)
        compare(card.parent.parent.implicitWidth, 640)
        compare(card.opacity, 0.92)
        const disc = findChild(card, "micDisc")
        const centre = disc.mapToItem(card, disc.width / 2, disc.height / 2)
        compare(centre.x, 32)
        compare(centre.y, 39)
        const dot = findChild(card, "liveDot")
        const at = dot.mapToItem(card, 0, 0)
        compare(at.x, 43)
        compare(at.y, 20)
        const spectrum = findChild(card, "spectrum")
        compare([spectrum.x, spectrum.y, spectrum.width, spectrum.height], [62, 12, 228, 86])
        const col = findChild(card, "meterCol")
        compare([col.x, col.y, col.width, col.height], [300, 14, 6, 82])
        compare(findChild(card, "stateLabel").mapToItem(card, 0, 0).y, 65)
    }
}
