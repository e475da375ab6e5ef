import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "ClockCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: clockC; active: false } }
    Component { id: clockC; ClockCard {} }
    Component { id: spyComp; SignalSpy {} }
    Component { id: userComp; QtObject {} }

    // A user of the shared steps a case joined, left again after it.
    property QtObject stepUser: null
    function cleanup() {
        if (stepUser)
            OverlaySteps.leave(stepUser)
        stepUser = null
        OverlaySteps.clock.running = Qt.binding(function () { return OverlaySteps.running })
    }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeCard(props) {
        const host = createTemporaryObject(hostComp, testCase, props || {})
        verify(host && host.body)
        return host.body
    }

    function test_playTime_data() {
        return [
            { tag: "none", sec: -1, text: "--:--" },
            { tag: "0", sec: 0, text: "00:00" },
            { tag: "59", sec: 59, text: "00:59" },
            { tag: "60", sec: 60, text: "01:00" },
            { tag: "3599", sec: 3599, text: "59:59" },
            { tag: "3600", sec: 3600, text: "1:00:00" },
            { tag: "1:23:45", sec: 5025, text: "1:23:45" },
            { tag: "10 h", sec: 36000, text: "10:00:00" },
            { tag: "100 h", sec: 360000, text: "100:00:00" },
        ]
    }
    function test_playTime(data) {
        const card = makeCard()
        compare(card.formatElapsed(data.sec), data.text)
        // The same through the card's own binding.
        const now = new Date(2026, 5, 1, 12, 0, 0)
        card.now = now
        app.attachedStartMs = data.sec < 0 ? 0 : now.getTime() - data.sec * 1000
        compare(findChild(card, "playTime").text, data.text)
    }

    function test_timeOfDay_data() {
        return [
            { tag: "09:05:07", h: 9, m: 5, s: 7, hours: "09", minutes: "05", colon: 0.35 },
            { tag: "21:47:08", h: 21, m: 47, s: 8, hours: "21", minutes: "47", colon: 1.0 },
        ]
    }
    function test_timeOfDay(data) {
        const card = makeCard()
        card.now = new Date(2026, 5, 1, data.h, data.m, data.s)
        compare(findChild(card, "hours").text, data.hours)
        compare(findChild(card, "minutes").text, data.minutes)
        tryCompare(findChild(card, "colon"), "opacity", data.colon)
    }

    // The colon fades to each second's opacity in a few steps rather than
    // at the screen's rate, and nothing runs once it is there.
    function test_colonFadesInFewSteps() {
        const card = makeCard()
        const colon = findChild(card, "colon")
        card.now = new Date(2026, 5, 1, 12, 0, 8)
        tryCompare(colon, "opacity", 1.0)
        const spy = createTemporaryObject(spyComp, testCase, { target: colon, signalName: "opacityChanged" })
        card.now = new Date(2026, 5, 1, 12, 0, 9)
        tryCompare(colon, "opacity", 0.35)
        verify(spy.count >= 2, "faded, not switched: " + spy.count)
        verify(spy.count <= 7, "steps: " + spy.count)
        const fade = findChild(card, "colonFade")
        verify(fade && !fade.running)
    }

    // While the cards' shared steps run, a new second is shown on the next
    // step (in the frame it draws anyway), or at once when the steps stop
    // first; and the colon's fade steps on them and leaves them at its end.
    function test_secondOnTheSharedSteps_data() {
        return [
            { tag: "next step", stop: false },
            { tag: "steps stop first", stop: true },
        ]
    }
    function test_secondOnTheSharedSteps(data) {
        const host = createTemporaryObject(hostComp, testCase, { active: false })
        const card = host.body
        const stale = new Date(2020, 0, 1, 3, 4, 5)
        card.now = stale
        const fade = findChild(card, "colonFade")
        tryVerify(function () { return !fade.running })
        const other = createTemporaryObject(userComp, testCase)
        stepUser = other
        OverlaySteps.join(other)
        // The steps are given by hand here.
        OverlaySteps.clock.running = false
        const due = findChild(card, "secondDue")
        host.active = true
        tryVerify(function () { return due.pending })
        compare(card.now.getTime(), stale.getTime(), "waits for a step")
        if (data.stop)
            OverlaySteps.leave(other)
        else
            OverlaySteps.step()
        verify(Math.abs(card.now.getTime() - Date.now()) < 5000, "brought up to date")
        verify(!due.pending)
        OverlaySteps.clock.running = Qt.binding(function () { return OverlaySteps.running })
        if (fade.running)
            verify(OverlaySteps.users.indexOf(fade) >= 0, "the fade steps on the shared clock")
        tryVerify(function () { return !fade.running })
        verify(OverlaySteps.users.indexOf(fade) < 0, "the fade left the clock")
        OverlaySteps.leave(other)
        host.active = false
    }

    // To the next whole second of the clock or of the play time, whichever
    // comes first (t: milliseconds of the epoch; start: the game's start).
    function test_interval_data() {
        const base = 1781000000000 // a whole second
        return [
            { tag: "clock 0", t: base, start: 0, interval: 1000 },
            { tag: "clock 940", t: base + 940, start: 0, interval: 60 },
            { tag: "clock 960", t: base + 960, start: 0, interval: 50 },
            { tag: "clock 999", t: base + 999, start: 0, interval: 50 },
            { tag: "play time first", t: base + 100, start: base - 5300, interval: 600 },
            { tag: "clock first", t: base + 800, start: base - 5300, interval: 200 },
            { tag: "both at once", t: base, start: base - 7000, interval: 1000 },
            { tag: "play time 10 ms away", t: base + 690, start: base - 5300, interval: 50 },
            { tag: "fraction of a ms", t: base + 100, start: base - 5299.5, interval: 601 },
            { tag: "start ahead", t: base + 100, start: base + 400, interval: 900 },
        ]
    }
    function test_interval(data) {
        app.attachedStartMs = data.start
        compare(makeCard().intervalAfter(data.t), data.interval)
    }

    function test_attachedStates() {
        // Two hours ago: counted at once, not from 00:00.
        app.attachedStartMs = Date.now() - 2 * 3600 * 1000
        app.attachedTitle = "Test Game"
        const host = createTemporaryObject(hostComp, testCase, { active: true })
        const card = host.body
        tryVerify(function () { return /^2:00:0[0-9]$/.test(findChild(card, "playTime").text) }, 5000,
                  findChild(card, "playTime").text)
        compare(findChild(card, "dot").color, Theme.success)
        compare(card.implicitHeight, 100)
        // In the future: never negative.
        app.attachedStartMs = Date.now() + 3600 * 1000
        compare(findChild(card, "playTime").text, "00:00")
        compare(findChild(card, "dot").color, Theme.success)
        // Detached.
        app.attachedStartMs = 0
        app.attachedTitle = ""
        compare(findChild(card, "playTime").text, "--:--")
        compare(findChild(card, "dot").color, Theme.textMuted)
        compare(card.implicitHeight, 72)
        verify(!findChild(card, "title").visible)
        verify(!findChild(card, "titleSeparator").visible)
        compare(host.implicitHeight, 72)
    }

    function test_title_data() {
        return [
            { tag: "short", title: "Game", elided: false },
            { tag: "long", title: "A very long window title of a game that will never fit on the card", elided: true },
            { tag: "markup", title: "<b>x</b>", elided: false },
        ]
    }
    function test_title(data) {
        const card = makeCard()
        app.attachedTitle = data.title
        const title = findChild(card, "title")
        compare(card.implicitHeight, 100)
        verify(title.visible)
        compare(title.width, 216)
        compare(title.text, data.title)
        compare(title.textFormat, Text.PlainText)
        compare(title.truncated, data.elided)
        if (data.tag === "markup")
            verify(title.implicitWidth > 40, "the tags are drawn as text")
    }

    function test_noTickWhileHidden() {
        const host = createTemporaryObject(hostComp, testCase)
        const card = host.body
        const tick = findChild(card, "tick")
        verify(!tick.running)
        const stale = new Date(2020, 0, 1, 3, 4, 5)
        card.now = stale
        wait(0)
        compare(card.now.getTime(), stale.getTime())
        host.active = true
        verify(tick.running)
        // Shown: brought up to date at once.
        tryVerify(function () { return Math.abs(card.now.getTime() - Date.now()) < 5000 })
        verify(tick.interval >= 50 && tick.interval <= 1000)
        host.active = false
        verify(!tick.running)
    }

    function test_accentSoftPlayTime() {
        const card = makeCard()
        Theme.accent = "#3399ff"
        compare(String(findChild(card, "playTime").color), String(Theme.accentSoft))
    }
}
