import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "StatsCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: statsC } }
    Component { id: statsC; StatsCard {} }
    Component { id: doubleComp; StatsDouble {} }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeCard(props) {
        if (app.stats === null)
            app.stats = createTemporaryObject(doubleComp, testCase)
        const host = createTemporaryObject(hostComp, testCase, props || {})
        verify(host && host.body)
        return host.body
    }

    function value(card, row) {
        return findChild(findChild(card, row), "value")
    }

    function test_unmeasured_data() {
        return [{ tag: "double" }, { tag: "no source" }]
    }
    function test_unmeasured(data) {
        if (data.tag === "no source") {
            const host = createTemporaryObject(hostComp, testCase)
            verify(host.body)
            var card = host.body
            compare(app.useCalls.length, 0)
        } else {
            card = makeCard()
        }
        for (const row of ["cpuRow", "gpuRow", "ramRow", "downRow", "upRow"])
            compare(value(card, row).text, "–", row)
        for (const row of ["cpuRow", "gpuRow", "ramRow"])
            compare(value(card, row).color, Theme.accent, row)
        compare(value(card, "downRow").color, Theme.success)
        compare(value(card, "upRow").color, Theme.success)
    }

    function test_load_data() {
        return [
            { tag: "75.0", v: 75.0, text: "75%", colour: "accent" },
            { tag: "75.3", v: 75.3, text: "75%", colour: "warning" },
            { tag: "90.0", v: 90.0, text: "90%", colour: "warning" },
            { tag: "90.4", v: 90.4, text: "90%", colour: "danger" },
            { tag: "99.6", v: 99.6, text: "100%", colour: "danger" },
            { tag: "0", v: 0, text: "0%", colour: "accent" },
        ]
    }
    function test_load(data) {
        const card = makeCard()
        app.stats.cpu = data.v
        app.stats.gpu = data.v
        for (const row of ["cpuRow", "gpuRow"]) {
            compare(value(card, row).text, data.text, row)
            compare(value(card, row).color, Theme[data.colour], row)
        }
    }

    function test_memory_data() {
        return [
            { tag: "low", used: 12.34, total: 31.87, text: "12.3 / 32 GB", colour: "accent" },
            { tag: "high", used: 28.9, total: 31.87, text: "28.9 / 32 GB", colour: "danger" },
            { tag: "no total", used: 3, total: 0, text: "3.0 / 0 GB", colour: "accent" },
        ]
    }
    function test_memory(data) {
        const card = makeCard()
        app.stats.memUsed = data.used
        app.stats.memTotal = data.total
        compare(value(card, "ramRow").text, data.text)
        compare(value(card, "ramRow").color, Theme[data.colour])
    }

    function test_network_data() {
        return [
            { tag: "0", v: 0, text: "0.0" },
            { tag: "9.94", v: 9.94, text: "9.9" },
            { tag: "9.96", v: 9.96, text: "10.0" },
            { tag: "10", v: 10, text: "10" },
            { tag: "125.4", v: 125.4, text: "125" },
        ]
    }
    function test_network(data) {
        const card = makeCard()
        app.stats.netDown = data.v
        app.stats.netUp = data.v
        compare(value(card, "downRow").text, data.text)
        compare(value(card, "upRow").text, data.text)
    }

    function test_widestValueWidens() {
        const card = makeCard()
        tryCompare(card, "implicitWidth", 15 + 8 + 90 + 8 + 70 + 24)
        app.stats.memUsed = 12.34
        app.stats.memTotal = 31.87
        const wide = value(card, "ramRow")
        verify(wide.implicitWidth > 70)
        // The layout gives the value whole pixels.
        tryVerify(function () {
            return Math.abs(card.implicitWidth - (15 + 8 + 90 + 8 + wide.implicitWidth + 24)) < 1
        }, 5000, String(card.implicitWidth))
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        card.Window.window.update()
        frameWait.waitForRendering(card)
        // Every value ends at the same right edge.
        for (const row of ["cpuRow", "gpuRow", "downRow", "upRow"]) {
            const v = value(card, row)
            compare(v.mapToItem(card, v.width, 0).x, wide.mapToItem(card, wide.width, 0).x, row)
        }
        compare(card.implicitHeight, findChild(card, "cpuRow").parent.implicitHeight + 18)
    }

    function test_accentFollows() {
        const card = makeCard()
        app.stats.cpu = 20
        Theme.accent = "#3399ff"
        compare(value(card, "cpuRow").color, Theme.accent)
    }

    function test_users() {
        const stats = createTemporaryObject(doubleComp, testCase)
        app.stats = stats
        const one = createTemporaryObject(hostComp, testCase, { active: true })
        const two = createTemporaryObject(hostComp, testCase, { active: true })
        verify(stats.enabled)
        one.active = false
        verify(stats.enabled)
        two.active = false
        verify(!stats.enabled)
        two.active = true
        verify(stats.enabled)
        two.destroy()
        tryVerify(function () { return !stats.enabled })
        const last = app.useCalls[app.useCalls.length - 1]
        compare(last[0], stats)
        compare(last[2], false)
    }
}
