import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The information cards drawn by the X server's OpenGL path, each at its
// design size and at scale 2, and the product's card set with them at their
// default places, saved to the build folder's test-shots/ to be looked at.
TestCase {
    id: testCase
    name: "InfoCardsX11"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: hostComp; CardHost {} }
    Component { id: logoC; LogoCard {} }
    Component { id: clockC; ClockCard {} }
    Component { id: statsC; StatsCard {} }
    Component { id: statsDoubleC; StatsDouble {} }
    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: backdropC; Rectangle { width: 1280; height: 720; color: "#3a5a78" } }

    TestShots { id: shots }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
        Theme.accent = "#e954b5"
    }

    function save(item, name) {
        waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    function shoot(content, name) {
        for (const scale of [1, 2]) {
            const back = createTemporaryObject(backdropC, testCase)
            const host = createTemporaryObject(hostComp, back, { content: content, displayScale: scale, x: 20, y: 20 })
            verify(host.body)
            back.width = host.width + 40
            back.height = host.height + 40
            save(back, name + "-x" + scale)
        }
    }

    function test_logo() {
        shoot(logoC, "card-logo")
    }

    function test_clock() {
        app.attachedStartMs = Date.now() - (1 * 3600 + 23 * 60 + 45) * 1000
        app.attachedTitle = "A game with a rather long window title that ends in an ellipsis"
        shoot(clockC, "card-clock-attached")
        app.attachedStartMs = 0
        app.attachedTitle = ""
        shoot(clockC, "card-clock-detached")
    }

    function test_stats_data() {
        return [
            { tag: "unmeasured", v: {} },
            { tag: "low", v: { cpu: 12, gpu: 40.2, memUsed: 12.34, memTotal: 31.87, netDown: 9.94, netUp: 0.4 } },
            { tag: "warning", v: { cpu: 80, gpu: 77, memUsed: 26, memTotal: 31.87, netDown: 125.4, netUp: 10 } },
            { tag: "danger", v: { cpu: 99.6, gpu: 95, memUsed: 28.9, memTotal: 31.87, netDown: 940, netUp: 48 } },
        ]
    }
    function test_stats(data) {
        app.stats = createTemporaryObject(statsDoubleC, testCase, data.v)
        shoot(statsC, "card-stats-" + data.tag)
    }

    function test_productSet() {
        app.attachedStartMs = Date.now() - 2 * 3600 * 1000
        app.attachedTitle = "Test Game"
        app.stats = createTemporaryObject(statsDoubleC, testCase,
                                          { cpu: 42, gpu: 63, memUsed: 12.34, memTotal: 31.87, netDown: 9.94, netUp: 1.2 })
        app.seedOverlayValues({ stats_on: true })
        const back = createTemporaryObject(backdropC, testCase)
        const set = createTemporaryObject(setComp, back)
        verify(set)
        save(back, "card-set-info")
    }
}
