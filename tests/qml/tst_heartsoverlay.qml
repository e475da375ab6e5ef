import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "HeartsOverlay"
    when: windowShown
    width: 640
    height: 600
    visible: true

    Component { id: layerComp; HeartsOverlay {} }
    Component { id: linkComp; LinkRoomDouble { active: true; state: "ready" } }
    Component { id: bareComp; QtObject { property bool active: true } }

    property var link: null

    function init() {
        app.reset()
        link = createTemporaryObject(linkComp, testCase)
        app.link = link
    }

    function sprites(layer) {
        const out = []
        for (let i = 0; i < layer.children.length; ++i) {
            if (layer.children[i].objectName === "sprite")
                out.push(layer.children[i])
        }
        return out
    }

    function test_burst_of_twenty() {
        const layer = createTemporaryObject(layerComp, testCase)
        link.reaction("Ada", "#4dabf7", "heart", 20)
        const made = sprites(layer)
        compare(made.length, 20)
        compare(layer.live, 20)
        compare(layer.burstTotal, 20)
        for (let i = 0; i < 20; ++i) {
            compare(made[i].startDelay, 90 * i)
            verify(String(made[i].source).endsWith("res/react/heart.svg"))
            verify(made[i].drift >= -46 && made[i].drift <= 46)
            verify(made[i].size >= 26 && made[i].size <= 42)
            verify(made[i].rise >= 0.7 * 420 && made[i].rise <= 420)
            verify(made[i].duration >= 2200 && made[i].duration <= 3100)
            compare(made[i].duration, Math.round(made[i].duration))
        }
        compare(made[19].startDelay, 1710)
        // The 11th waits 900 ms invisible, counted already.
        compare(made[10].visible, false)
        compare(findChild(layer, "badgeCount").text, "20")
        tryCompare(findChild(layer, "badge"), "opacity", 1)
        // Each sprite ends by itself.
        tryCompare(layer, "live", 0, 10000)
        compare(sprites(layer).length, 0)
    }

    function test_cap_of_48() {
        const layer = createTemporaryObject(layerComp, testCase)
        link.reaction("Ada", "", "flower", 20)
        link.reaction("Bea", "", "rock", 20)
        compare(layer.live, 40)
        link.reaction("Cy", "", "wai", 20)
        compare(layer.live, 48)
        compare(sprites(layer).length, 48)
        compare(sprites(layer).filter(function (s) { return s.kind === "wai" }).length, 8)
        compare(layer.burstTotal, 60, "dropped sprites still count")
        compare(findChild(layer, "badgeCount").text, "60")
    }

    function test_badge_clears_when_quiet() {
        const layer = createTemporaryObject(layerComp, testCase)
        const quiet = findChild(layer, "quiet")
        compare(quiet.interval, 4000)
        compare(quiet.repeat, false)
        link.reaction("Ada", "", "heart", 2)
        verify(quiet.running)
        link.reaction("Ada", "", "heart", 3)
        compare(layer.burstTotal, 5)
        // It fires 4 s after the last reaction (one wait on the timer).
        tryCompare(layer, "burstTotal", 0, 8000)
        tryCompare(findChild(layer, "badge"), "opacity", 0, 2000)
    }

    function test_flight_data() {
        return [
            { tag: "start", t: 0.001, opacity: 0.001 / 0.08, scale: 0.4 + 0.001 / 0.12 * 0.75 },
            { tag: "0.04", t: 0.04, opacity: 0.5, scale: 0.65 },
            { tag: "0.12", t: 0.12, opacity: 1, scale: 1.15 },
            { tag: "0.27", t: 0.27, opacity: 1, scale: 1.0 },
            { tag: "0.6", t: 0.6, opacity: 1, scale: 1.0 },
            { tag: "0.8", t: 0.8, opacity: 0.5, scale: 1.0 },
            { tag: "1", t: 1, opacity: 0, scale: 1.0 },
        ]
    }
    function test_flight(data) {
        const layer = createTemporaryObject(layerComp, testCase)
        fuzzyCompare(layer.spriteOpacity(data.t), data.opacity, 1e-9)
        fuzzyCompare(layer.spriteScale(data.t), data.scale, 1e-9)
        // The centre starts 60 from the right edge, the bottom 40 above the
        // layer's bottom; the sway starts at 0.
        fuzzyCompare(layer.spriteX(0, 30, 40) + 15, 180 - 60, 1e-9)
        fuzzyCompare(layer.spriteY(0, 30, 300) + 30, 420 - 40, 1e-9)
        fuzzyCompare(layer.spriteY(1, 30, 300), 420 - 40 - 30 - 300, 1e-9)
        // A negative drift goes left first, a positive one right, none straight.
        verify(layer.spriteX(0.2, 30, -40) < layer.spriteX(0, 30, -40))
        verify(layer.spriteX(0.2, 30, 40) > layer.spriteX(0, 30, 40))
        fuzzyCompare(layer.spriteX(0.7, 30, 0), layer.spriteX(0, 30, 0), 1e-9)
    }

    function test_rise_follows_the_height() {
        const layer = createTemporaryObject(layerComp, testCase, { height: 300 })
        link.reaction("Ada", "", "heart", 20)
        for (const s of sprites(layer))
            verify(s.rise >= 210 && s.rise <= 300, s.rise)
    }

    function test_sets_no_input_rectangle() {
        const layer = createTemporaryObject(layerComp, testCase)
        link.reaction("Ada", "", "heart", 5)
        compare(app.inputRectCalls, [])
    }

    function test_no_link_or_signal_data() {
        return [{ tag: "no Link", link: null }, { tag: "no reaction signal", bare: true }]
    }
    function test_no_link_or_signal(data) {
        app.link = data.bare ? createTemporaryObject(bareComp, testCase) : null
        const layer = createTemporaryObject(layerComp, testCase)
        verify(layer)
        compare(layer.live, 0)
        compare(layer.burstTotal, 0)
        compare(findChild(layer, "badge").opacity, 0)
    }
}
