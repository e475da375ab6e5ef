import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The microphone card and the sound radar card drawn by the X server's
// OpenGL path, at their design size and at scale 2, in their looks: live,
// muted, off and in another accent; no game, stereo with a sound to the
// right, surround with a ripple. Saved to the build folder's test-shots/.
TestCase {
    id: testCase
    name: "AudioCardsX11"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: hostComp; CardHost {} }
    Component { id: micC; MicCard {} }
    Component { id: radarC; SoundRadarCard {} }
    Component { id: meterComp; MicMeterDouble {} }
    Component { id: micComp; MicDouble {} }
    Component { id: radarComp; SoundRadarDouble {} }
    Component { id: backdropC; Rectangle { width: 1280; height: 720; color: "#3a5a78" } }

    TestShots { id: shots }
    SignalSpy { id: paintSpy; signalName: "painted" }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
        Theme.accent = "#e954b5"
    }

    function save(item, name) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        frameWait.waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    // Shows `content` at scale 1 and 2; `ready(card)` sets it up before each
    // picture is taken.
    function shoot(content, name, ready) {
        for (const scale of [1, 2]) {
            const back = createTemporaryObject(backdropC, testCase)
            const host = createTemporaryObject(hostComp, back, { content: content, displayScale: scale, x: 20, y: 20 })
            verify(host.body)
            back.width = host.width + 40
            back.height = host.height + 40
            if (ready)
                ready(host.body)
            // The microphone card's glow follows its bars within 100 ms.
            const glow = findChild(host.body, "glowSource")
            if (glow)
                tryVerify(function () { return !glow.pending })
            save(back, name + "-x" + scale)
        }
    }

    // Bands of a 1 kHz tone: bars 16 and 17 tallest, falling off around them.
    function toneBands() {
        const b = []
        for (let i = 0; i < 32; ++i)
            b.push(Math.max(0.04, 0.92 * Math.exp(-Math.pow(i - 16.5, 2) / 3)))
        return b
    }

    function toneWave() {
        const w = []
        for (let i = 0; i < 64; ++i)
            w.push(0.7 * Math.sin(i * 2 * Math.PI / 16))
        return w
    }

    function test_micLive() {
        app.micMeter = createTemporaryObject(meterComp, testCase, { live: true })
        app.mic = createTemporaryObject(micComp, testCase)
        shoot(micC, "card-mic-tone-live", function (card) {
            tryCompare(card, "liveMix", 1)
            app.micMeter.publish({ bands: toneBands(), wave: toneWave(), level: 0.72, peak: 0.95 })
            compare(findChild(card, "peakTick").color, Theme.danger)
        })
    }

    function test_micStates_data() {
        return [{ tag: "muted", muted: true }, { tag: "off", muted: false }]
    }
    function test_micStates(data) {
        app.micMeter = createTemporaryObject(meterComp, testCase, { live: false })
        app.mic = createTemporaryObject(micComp, testCase, { muted: data.muted })
        shoot(micC, "card-mic-tone-" + data.tag, function (card) {
            card.phase = 1.1
        })
    }

    function test_micAccent() {
        Theme.accent = "#3ddc84"
        app.micMeter = createTemporaryObject(meterComp, testCase, { live: true })
        app.mic = createTemporaryObject(micComp, testCase)
        shoot(micC, "card-mic-tone-accent", function (card) {
            tryCompare(card, "liveMix", 1)
            app.micMeter.publish({ bands: toneBands(), wave: toneWave(), level: 0.72, peak: 0.6 })
        })
    }

    function sectorsRight() {
        const s = []
        for (let i = 0; i < 24; ++i) {
            const d = Math.min(Math.abs(i - 6), 24 - Math.abs(i - 6))
            s.push(Math.exp(-Math.pow(d * 15, 2) / (26 * 26)))
        }
        return s
    }

    function test_radarNoGame() {
        app.soundRadar = createTemporaryObject(radarComp, testCase)
        shoot(radarC, "card-radar-nogame", function (card) {
            // Drawn with the radar's first figures: a framebuffer canvas
            // shows white until its first paint.
            paintSpy.clear()
            paintSpy.target = findChild(card, "radar")
            app.soundRadar.publish({ sectors: new Array(24).fill(0) })
            paintSpy.wait()
            compare(findChild(card, "modeLabel").text, "NO GAME")
        })
    }

    function test_radarStereo() {
        app.soundRadar = createTemporaryObject(radarComp, testCase, { listening: true })
        shoot(radarC, "card-radar-stereo-right", function (card) {
            app.soundRadar.publish({ sectors: sectorsRight(), angle: 90, level: 0.8 })
            compare(findChild(card, "modeLabel").text, "L / R")
        })
    }

    function test_radarSurround() {
        app.soundRadar = createTemporaryObject(radarComp, testCase, { listening: true, surround: true })
        shoot(radarC, "card-radar-surround-ripple", function (card) {
            const canvas = findChild(card, "radar")
            app.soundRadar.publish({ sectors: sectorsRight(), angle: 90, level: 0.9, impact: 0.2 })
            canvas.ripples = [] // the impact of the picture before
            app.soundRadar.publish({ impact: 0.9 })
            compare(canvas.ripples.length, 1)
            // A third of the way out.
            canvas.ripples = [{ a: 90, t: Date.now() - 300, s: 0.9 }]
            app.soundRadar.publish({})
            compare(findChild(card, "modeLabel").text, "360°")
        })
    }
}
