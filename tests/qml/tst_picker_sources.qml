import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

TestCase {
    id: testCase
    name: "PickerSources"
    when: windowShown

    Component { id: pickerComp; PickerWindow {} }
    Component { id: gamesComp; FakeGames {} }
    Component { id: phoneComp; FakePhoneSource {} }

    function isoAgo(seconds) { return new Date(Date.now() - seconds * 1000).toISOString() }

    function entry(key, title, extra) {
        const e = { key: key, title: title, exe: key + ".exe", path: "C:\\Games\\" + title + "\\" + key + ".exe",
                    last: isoAgo(30), launcher: "exe", running: false }
        for (const k in (extra || {}))
            e[k] = extra[k]
        return e
    }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function child(picker, name) {
        const c = findChild(picker.contentItem, name)
        verify(c, "no child " + name)
        return c
    }

    function makeGames(recent) {
        const g = createTemporaryObject(gamesComp, testCase, { recent: recent })
        app.games = g
        return g
    }

    function openPicker() {
        const picker = createTemporaryObject(pickerComp, testCase)
        verify(picker)
        const before = app.refreshCount
        picker.show()
        tryCompare(app, "refreshCount", before + 1)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        picker.contentItem.Window.window.update()
        frameWait.waitForRendering(picker.contentItem)
        return picker
    }

    function recentItem(picker, i) {
        const list = child(picker, "recentList")
        list.positionViewAtIndex(i, ListView.Contain)
        const item = list.itemAtIndex(i)
        verify(item, "no recent entry " + i)
        return item
    }

    function test_nothingToShowLeavesTheHintOnTop() {
        const picker = openPicker()
        verify(!child(picker, "screenRow").visible)
        verify(!child(picker, "phoneRow").visible)
        verify(!child(picker, "recentSection").visible)
        // Hidden sections take no room: the hint label starts the column.
        compare(child(picker, "hintLabel").y, 0)

        // A launcher with an empty list shows nothing either; phone sources
        // that never started stay hidden.
        makeGames([])
        app.phoneScreen = createTemporaryObject(phoneComp, testCase)
        app.phoneCam = createTemporaryObject(phoneComp, testCase)
        const again = openPicker()
        verify(!child(again, "screenRow").visible)
        verify(!child(again, "phoneRow").visible)
        verify(!child(again, "recentSection").visible)
    }

    function test_showingRefreshesTheLauncher() {
        const games = makeGames([entry("a", "Alpha")])
        const picker = openPicker()
        compare(games.refreshCount, 1)
        verify(child(picker, "recentSection").visible)
    }

    function test_recentListHeight_data() {
        return [
            { tag: "one", n: 1, height: 52, scrolls: false },
            { tag: "two", n: 2, height: 106, scrolls: false },
            { tag: "three", n: 3, height: 160, scrolls: false },
            { tag: "four", n: 4, height: 166, scrolls: true },
            { tag: "twenty", n: 20, height: 166, scrolls: true },
        ]
    }
    function test_recentListHeight(data) {
        const recent = []
        for (let i = 0; i < data.n; ++i)
            recent.push(entry("g" + i, "Game " + i))
        makeGames(recent)
        const picker = openPicker()
        const list = child(picker, "recentList")
        compare(list.count, data.n)
        compare(list.height, data.height)
        compare(list.interactive, data.scrolls)
        compare(list.ScrollBar.vertical.policy, data.scrolls ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff)
    }

    function test_ago_data() {
        return [
            { tag: "89 s", s: 89, text: "just now" },
            { tag: "90 s", s: 90, text: "2 minute(s) ago" },
            { tag: "10 min", s: 600, text: "10 minute(s) ago" },
            { tag: "3570 s", s: 3570, text: "60 minute(s) ago" },
            { tag: "3599 s", s: 3599, text: "60 minute(s) ago" },
            { tag: "3600 s", s: 3600, text: "1 hour(s) ago" },
            { tag: "84600 s", s: 84600, text: "24 hour(s) ago" },
            { tag: "86400 s", s: 86400, text: "1 day(s) ago" },
            { tag: "3.5 days", s: 302400, text: "4 day(s) ago" },
            { tag: "future", s: -500, text: "just now" },
        ]
    }
    function test_ago(data) {
        const picker = createTemporaryObject(pickerComp, testCase)
        compare(picker.ago(isoAgo(data.s)), data.text)
    }

    function test_agoOfNoTime() {
        const picker = createTemporaryObject(pickerComp, testCase)
        compare(picker.ago(""), "")
        compare(picker.ago("yesterday-ish"), "")
        compare(picker.ago(undefined), "")
        compare(picker.ago(null), "")
        compare(picker.ago("2024-03-01T10:00:00Z") !== "", true)
    }

    function test_entrySecondLine_data() {
        return [
            { tag: "steam", launcher: "steam", last: 30, text: "Steam · a.exe · just now" },
            { tag: "epic", launcher: "epic", last: 7200, text: "Epic Games · a.exe · 2 hour(s) ago" },
            { tag: "battlenet", launcher: "battlenet", last: 30, text: "Battle.net · a.exe · just now" },
            { tag: "exe", launcher: "exe", last: 30, text: "Program · a.exe · just now" },
            { tag: "unknown kind", launcher: "gog", last: 30, text: "Program · a.exe · just now" },
            { tag: "bad time", launcher: "steam", last: null, text: "Steam · a.exe" },
        ]
    }
    function test_entrySecondLine(data) {
        makeGames([entry("a", "Alpha", { launcher: data.launcher,
                                         last: data.last === null ? "not a time" : isoAgo(data.last) })])
        const picker = openPicker()
        const detail = findChild(recentItem(picker, 0), "detail")
        compare(detail.text, data.text)
    }

    function test_iconUrlEncodesThePath() {
        makeGames([entry("a", "Alpha", { path: "C:\\Games\\My Game (x)\\é#?&.exe" })])
        const picker = openPicker()
        const item = recentItem(picker, 0)
        let icon = null
        const row = item.children[0]
        for (let k = 0; k < row.children.length; ++k)
            if (row.children[k] instanceof Image)
                icon = row.children[k]
        verify(icon)
        // The whole path is one encoded component: separators, '#', '?' and
        // '&' stay in it (the URL shows spaces and letters decoded).
        const prefix = "image://appicon/path/"
        const src = String(icon.source)
        compare(src.slice(0, prefix.length), prefix)
        verify(src.indexOf("%5C") > 0 && src.indexOf("%23%3F%26") > 0, src)
        compare(decodeURIComponent(src.slice(prefix.length)), "C:\\Games\\My Game (x)\\é#?&.exe")
    }

    function test_runningAndLaunchingState() {
        const games = makeGames([entry("a", "Alpha", { running: true }), entry("b", "Bravo"), entry("c", "Charlie")])
        const picker = openPicker()
        const a = recentItem(picker, 0), b = recentItem(picker, 1), c = recentItem(picker, 2)
        verify(findChild(a, "runningBadge").visible)
        compare(findChild(a, "runningBadge").text, "RUNNING")
        verify(!findChild(b, "runningBadge").visible)
        compare(findChild(a, "launchButton").text, "Attach")
        verify(!findChild(a, "launchButton").highlighted)
        compare(findChild(b, "launchButton").text, "Launch")
        verify(findChild(b, "launchButton").highlighted)
        compare(findChild(a, "launchButton").Accessible.name, "Attach Alpha")
        compare(findChild(b, "launchButton").Accessible.name, "Launch Bravo")
        compare(findChild(b, "removeButton").Accessible.name, "Remove Bravo from recent games")

        const starting = child(picker, "startingLabel")
        verify(!starting.visible)
        games.launchingKey = "b"
        games.launchingTitle = "Bravo"
        verify(starting.visible)
        compare(starting.text, "Starting Bravo…")
        verify(findChild(a, "launchButton").enabled)
        verify(!findChild(b, "launchButton").enabled)
        verify(findChild(c, "launchButton").enabled)

        games.launchingKey = ""
        verify(!starting.visible)
        verify(findChild(b, "launchButton").enabled)
    }

    function test_launchResults_data() {
        return [
            { tag: "started", result: "", closes: true, error: "" },
            { tag: "attached", result: "attached", closes: true, error: "" },
            { tag: "already running", result: "already_running", closes: false,
              error: "<b>Alpha</b> is running but has no window yet — try again in a moment." },
            { tag: "unknown key", result: "unknown_key", closes: false, error: "<b>Alpha</b> is no longer installed." },
            { tag: "launch failed", result: "launch_failed", closes: false, error: "Couldn't start <b>Alpha</b>." },
            { tag: "other answer", result: "busy", closes: false, error: "Couldn't start <b>Alpha</b>." },
        ]
    }
    function test_launchResults(data) {
        const games = makeGames([entry("a", "<b>Alpha</b>")])
        const picker = openPicker()
        picker.launchError = "an earlier error"
        games.launchResult = data.result
        mouseClick(findChild(recentItem(picker, 0), "launchButton"))
        compare(games.launchCalls, ["a"])
        compare(picker.launchError, data.error)
        const label = child(picker, "launchErrorLabel")
        if (data.closes) {
            tryVerify(function () { return !picker.visible })
            return
        }
        wait(20)
        verify(picker.visible)
        verify(label.visible)
        compare(label.text, data.error)
        compare(label.textFormat, Text.PlainText)
        compare(label.Accessible.name, "Launch error: " + data.error)

        // Gone the next time the picker is shown.
        picker.close()
        tryVerify(function () { return !picker.visible })
        picker.show()
        tryCompare(picker, "launchError", "")
        verify(!label.visible)
    }

    function test_removeEntries() {
        const games = makeGames([entry("a", "Alpha"), entry("b", "Bravo")])
        const picker = openPicker()
        picker.launchError = "Couldn't start Alpha."
        mouseClick(findChild(recentItem(picker, 1), "removeButton"))
        compare(games.removeCalls, ["b"])
        compare(child(picker, "recentList").count, 1)
        // Removing leaves the error as it is.
        compare(picker.launchError, "Couldn't start Alpha.")
        mouseClick(findChild(recentItem(picker, 0), "removeButton"))
        compare(games.removeCalls, ["b", "a"])
        verify(!child(picker, "recentSection").visible)
        verify(!child(picker, "launchErrorLabel").visible)
        verify(picker.visible)
    }

    function test_phoneSubtitles_data() {
        return [
            { tag: "screen live", row: "screenRow", props: { state: "live", phone: "Pixel", quality: "720p60", fps: 58 },
              text: "Pixel · game on the phone · 720p60 · 58 fps" },
            { tag: "screen waiting", row: "screenRow", props: { state: "waiting", phone: "Pixel" },
              text: "Pixel · waiting for the phone" },
            { tag: "screen off", row: "screenRow", props: { state: "off", phone: "Pixel" }, text: "Pixel · not sharing" },
            { tag: "screen connecting", row: "screenRow", props: { state: "connecting", phone: "Pixel" },
              text: "Pixel · not sharing" },
            { tag: "screen placeholders in outside text", row: "screenRow",
              props: { state: "live", phone: "<i>%1</i>", quality: "%2", fps: 30 },
              text: "<i>%1</i> · game on the phone · %2 · 30 fps" },
            { tag: "camera live front", row: "phoneRow", props: { state: "live", phone: "Pixel", quality: "1080p30", facing: "front" },
              text: "Pixel · front camera · 1080p30" },
            { tag: "camera live back", row: "phoneRow", props: { state: "live", phone: "Pixel", quality: "720p30", facing: "back" },
              text: "Pixel · back camera · 720p30" },
            { tag: "camera live other facing", row: "phoneRow", props: { state: "live", phone: "Pixel", quality: "720p30", facing: "side" },
              text: "Pixel · back camera · 720p30" },
            { tag: "camera waiting", row: "phoneRow", props: { state: "waiting", phone: "Pixel" }, text: "Pixel · waiting for the phone" },
            { tag: "camera off", row: "phoneRow", props: { state: "off", phone: "Pixel" }, text: "Pixel · not sending" },
        ]
    }
    function test_phoneSubtitles(data) {
        const props = { everStarted: true }
        for (const k in data.props)
            props[k] = data.props[k]
        const src = createTemporaryObject(phoneComp, testCase, props)
        if (data.row === "screenRow")
            app.phoneScreen = src
        else
            app.phoneCam = src
        const picker = openPicker()
        const row = child(picker, data.row)
        verify(row.visible)
        compare(findChild(row, "subtitle").text, data.text)
        compare(findChild(row, "subtitle").textFormat, Text.PlainText)
    }

    function test_phoneRowsFollowTheirSources() {
        const screen = createTemporaryObject(phoneComp, testCase, { phone: "Pixel" })
        app.phoneScreen = screen
        const picker = openPicker()
        const row = child(picker, "screenRow")
        verify(!row.visible)
        screen.everStarted = true
        screen.state = "live"
        screen.quality = "720p60"
        screen.fps = 30
        verify(row.visible)
        compare(findChild(row, "subtitle").text, "Pixel · game on the phone · 720p60 · 30 fps")
        screen.fps = 60
        compare(findChild(row, "subtitle").text, "Pixel · game on the phone · 720p60 · 60 fps")
        // Once started, the row stays whatever the state.
        screen.state = "off"
        verify(row.visible)
        compare(findChild(row, "subtitle").text, "Pixel · not sharing")
        compare(row.Accessible.name, "Phone screen")
    }

    function test_phoneRowsAttach() {
        app.phoneScreen = createTemporaryObject(phoneComp, testCase, { everStarted: true, phone: "Pixel" })
        app.phoneCam = createTemporaryObject(phoneComp, testCase, { everStarted: true, phone: "Pixel" })
        const picker = openPicker()

        app.attachPhoneScreenResult = false
        mouseClick(child(picker, "screenRow"))
        compare(app.attachPhoneScreenCount, 1)
        wait(20)
        verify(picker.visible)

        app.attachPhoneCameraResult = false
        mouseClick(child(picker, "phoneRow"))
        compare(app.attachPhoneCameraCount, 1)
        verify(picker.visible)

        app.attachPhoneCameraResult = true
        mouseClick(child(picker, "phoneRow"))
        compare(app.attachPhoneCameraCount, 2)
        tryVerify(function () { return !picker.visible })

        picker.show()
        tryCompare(app, "refreshCount", 2)
        app.attachPhoneScreenResult = true
        mouseClick(child(picker, "screenRow"))
        compare(app.attachPhoneScreenCount, 2)
        tryVerify(function () { return !picker.visible })
        compare(app.attachCalls, [])
    }

    function test_sectionsOrder() {
        app.phoneScreen = createTemporaryObject(phoneComp, testCase, { everStarted: true, phone: "Pixel" })
        app.phoneCam = createTemporaryObject(phoneComp, testCase, { everStarted: true, phone: "Pixel" })
        makeGames([entry("a", "Alpha")])
        const picker = openPicker()
        const screen = child(picker, "screenRow"), cam = child(picker, "phoneRow")
        const recent = child(picker, "recentSection"), hint = child(picker, "hintLabel")
        compare(screen.y, 0)
        compare(screen.height, 56)
        compare(cam.y, 56 + 12)
        compare(recent.y, cam.y + 56 + 12)
        verify(hint.y > recent.y + recent.height)
    }
}
