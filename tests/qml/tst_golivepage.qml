import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The Go Live page in the settings window on the controller double, with
// doubles of the Go Live controller, the connected accounts, the capture and
// the 9:16 capture: the Live card in each phase, the platform chooser, and
// the destination editor (account options, server and key, the quality
// choices with the bit rate they recommend). The page on the real
// controller, keyring and an RTMP ingest is tried by the controller tests.
TestCase {
    id: testCase
    name: "GoLivePage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: goLiveComp; GoLiveDouble {} }
    Component { id: accountsComp; FakeAccounts {} }
    Component { id: verticalComp; VerticalDouble {} }

    readonly property var chA: ({ id: "UCa", title: "Alpha Plays", handle: "@alpha", avatar: "", expired: false })
    readonly property var chB: ({ id: "UCb", title: "Bravo", handle: "@bravo", avatar: "", expired: false })

    property var win: null
    property var api: null
    property var accounts: null

    // The doubles first (`o.noApi`: no Go Live; `o.accounts`: the accounts'
    // properties, none without; `o.dests`: stored destinations; `o.go`:
    // properties of the controller; `o.attached`, `o.size` ([w, h] of the
    // planned recording), `o.fps`, `o.vertical`), then the window on the
    // Go Live page.
    function openWith(o) {
        o = o || {}
        if (win)
            win.hide()
        app.reset()
        api = o.noApi ? null : createTemporaryObject(goLiveComp, testCase)
        if (api) {
            api.reset()
            for (const d of (o.dests || []))
                api.seed(d)
            for (const k in (o.go || {}))
                api[k] = o.go[k]
        }
        app.goLive = api
        accounts = o.accounts ? createTemporaryObject(accountsComp, testCase, o.accounts) : null
        if (accounts)
            accounts.calls = []
        app.accounts = accounts
        app.vertical = o.vertical ? createTemporaryObject(verticalComp, testCase) : null
        app.attached = o.attached === true
        if (o.size)
            app.capture.plannedSize = Qt.size(o.size[0], o.size[1])
        if (o.fps !== undefined)
            app.capture.fps = o.fps
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1100
        win.height = 900
        win.page = 9
        win.show()
        tryCompare(win, "visible", true)
        win.requestActivate()
        tryCompare(win, "active", true)
        if (api)
            api.calls = []
        frame()
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        app.reset()
    }

    function frame() {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    function page() {
        const p = objectTree.child(win.contentItem, "goLivePage")
        verify(p, "no Go Live page")
        return p
    }
    function child(name) {
        const item = objectTree.child(page(), name)
        verify(item, "no " + name)
        return item
    }
    function row(i) {
        const r = child("destinationRows").itemAt(i)
        verify(r, "no destination row " + i)
        return r
    }
    function rowChild(i, name) {
        const item = objectTree.child(row(i), name)
        verify(item, "no " + name + " in row " + i)
        return item
    }
    function rowCount() { return child("destinationRows").count }
    function callsNamed(name) {
        return api.calls.filter(function (c) { return c[0] === name })
    }
    function valueCalls(key) {
        return api.calls.filter(function (c) { return c[0] === "setDestinationValue" && c[2] === key })
                        .map(function (c) { return c[3] })
    }
    function liveOptionCalls(key) {
        return accounts.calls.filter(function (c) { return c[0] === "setLiveOption" && c[2] === key })
                             .map(function (c) { return c[3] })
    }
    // The choices of a Segmented, in order.
    function choices(seg) {
        const out = []
        const flow = seg.children[0]
        for (let i = 0; i < flow.children.length; ++i) {
            if (flow.children[i].labelWidth !== undefined)
                out.push(flow.children[i])
        }
        return out
    }
    function pick(seg, i) {
        click(choices(seg)[i])
    }
    function disabledChoices(seg) {
        return choices(seg).map(function (c, i) { return c.disabled ? i : -1 }).filter(function (i) { return i >= 0 })
    }
    function sameColor(a, b) {
        return Qt.colorEqual(a, b)
    }
    // Opens a box's list, without the style's transitions (a quarter of a
    // second each way, and nothing here is about them).
    function openList(popup) {
        popup.enter = null
        popup.exit = null
        popup.open()
        tryVerify(function () { return popup.opened })
    }
    function scrollTo(item) {
        const view = page()
        const flick = view.contentItem
        const p = item.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(p.y - 40, flick.contentHeight - flick.height))
        frame()
    }
    function click(item) {
        scrollTo(item)
        mouseClick(item)
    }
    function typeInto(field, text) {
        scrollTo(field)
        field.forceActiveFocus()
        tryVerify(function () { return field.activeFocus })
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // --- the Live card

    function test_stateLine_data() {
        return [
            { tag: "no destination", dests: [], attached: true,
              line: "Add a destination below, then start.", start: false, empty: true },
            { tag: "all switched off", dests: [{ platform: "custom", destEnabled: false }], attached: true,
              line: "Add a destination below, then start.", start: false, empty: false },
            { tag: "two ready", dests: [{ platform: "youtube", videoBitrate: 6000 }, { platform: "custom", videoBitrate: 4500 }],
              attached: true, line: "2 destination(s) ready · 10820 kbps total", start: true, empty: false },
            { tag: "two, no game", dests: [{ platform: "youtube", videoBitrate: 6000 }, { platform: "custom", videoBitrate: 4500 }],
              attached: false, line: "Attach to a game first.", start: false, empty: false },
        ]
    }

    function test_stateLine(data) {
        openWith({ dests: data.dests, attached: data.attached })
        compare(child("stateLine").text, data.line)
        const start = child("startButton")
        compare(start.text, "Start live")
        compare(start.Accessible.name, "Start live")
        compare(start.enabled, data.start)
        compare(child("noDestinations").visible, data.empty)
        verify(sameColor(child("statusDot").color, Theme.textMuted))
        compare(child("destinationsCard").enabled, true)
    }

    function test_detachingTheGameDisablesStart() {
        openWith({ dests: [{ platform: "custom", videoBitrate: 6000 }], attached: true })
        verify(child("startButton").enabled)
        app.attached = false
        compare(child("stateLine").text, "Attach to a game first.")
        verify(!child("startButton").enabled)
    }

    function test_settingUp() {
        openWith({ dests: [{ platform: "youtube" }], go: { state: "connecting", summary: "Setting up…" } })
        compare(child("stateLine").text, "Setting up the stream on YouTube…")
        const start = child("startButton")
        compare(start.text, "Cancel")
        compare(start.Accessible.name, "Cancel live setup")
        verify(start.enabled, "Cancel needs no game")
        verify(sameColor(child("statusDot").color, Theme.warning))
        verify(child("destinationsCard").enabled)
        click(start)
        compare(api.calls, [["toggle"]])
    }

    function test_liveLine_data() {
        return [
            { tag: "no viewer count", viewers: -1, line: "Live on 1 of 2  ·  62:05" },
            { tag: "three viewers", viewers: 3, line: "Live on 1 of 2  ·  62:05  ·  3 watching on YouTube" },
            { tag: "no viewers", viewers: 0, line: "Live on 1 of 2  ·  62:05  ·  0 watching on YouTube" },
            { tag: "no accounts", viewers: undefined, line: "Live on 1 of 2  ·  62:05" },
        ]
    }

    function test_liveLine(data) {
        openWith({ dests: [{ platform: "custom" }, { platform: "custom" }],
                   accounts: data.viewers === undefined ? null : { viewers: data.viewers },
                   go: { live: true, state: "live", summary: "Live on 1 of 2", seconds: 3725 } })
        compare(child("stateLine").text, data.line)
        const start = child("startButton")
        compare(start.text, "Stop live")
        compare(start.Accessible.name, "Stop live")
        verify(start.enabled, "Stop needs no game")
        verify(sameColor(child("statusDot").color, Theme.danger))
        // The dot pulses while live.
        tryVerify(function () { return child("statusDot").opacity < 0.9 }, 3000)
        // Every control of the Destinations card is off.
        verify(!child("destinationsCard").enabled)
        verify(!child("addDestination").enabled)
        verify(!rowChild(0, "removeButton").enabled)
        verify(!rowChild(0, "serverField").enabled)
    }

    function test_elapsedTime_data() {
        return [
            { tag: "59 s", seconds: 59, time: "0:59" },
            { tag: "65 min", seconds: 3903, time: "65:03" },
            { tag: "start", seconds: 0, time: "0:00" },
        ]
    }

    function test_elapsedTime(data) {
        openWith({ dests: [{ platform: "custom" }], go: { live: true, state: "connecting", summary: "Connecting…", seconds: data.seconds } })
        compare(child("stateLine").text, "Connecting…  ·  " + data.time)
        verify(sameColor(child("statusDot").color, Theme.warning))
    }

    function test_liveProblem_data() {
        return [
            { tag: "not enabled", problem: "not-enabled", row: true, studio: true, accounts: false },
            { tag: "expired", problem: "expired", row: true, studio: false, accounts: true },
            { tag: "quota", problem: "quota", row: true, studio: false, accounts: false },
            { tag: "other", problem: "other", row: false },
            { tag: "none", problem: "", row: false },
            { tag: "while live", problem: "not-enabled", live: true, row: false },
        ]
    }

    function test_liveProblem(data) {
        openWith({ accounts: { liveProblem: data.problem },
                   go: data.live ? { live: true, state: "live", summary: "Live on 1 of 1" } : {} })
        const problemRow = child("problemRow")
        compare(problemRow.visible, data.row)
        if (!data.row)
            return
        compare(child("openStudio").visible, data.studio)
        compare(child("openAccounts").visible, data.accounts)
        compare(child("openAccounts").Accessible.name, "Open Connected accounts")
        if (data.studio) {
            click(child("openStudio"))
            compare(accounts.calls, [["openYoutubeStudio"]])
        }
        if (data.accounts) {
            click(child("openAccounts"))
            compare(win.page, 13)
        }
    }

    function test_errorLineStaysUntilTheControllerClearsIt() {
        openWith({ dests: [{ platform: "custom" }], attached: true, go: { lastError: "Start a stream first." } })
        const line = child("errorLine")
        verify(line.visible)
        compare(line.text, "Start a stream first.")
        verify(sameColor(line.color, Theme.danger))
        compare(line.textFormat, Text.PlainText)
        // An edit does not take it away.
        click(rowChild(0, "enabledSwitch"))
        compare(valueCalls("enabled"), [false])
        verify(line.visible)
        api.lastError = ""
        verify(!line.visible)
    }

    function test_twitchRule() {
        openWith({ dests: [{ platform: "twitch", videoBitrate: 3000 }, { platform: "youtube", videoBitrate: 6000 }] })
        const rule = child("twitchRule")
        verify(rule.visible)
        compare(rule.text, "Twitch rule: the Twitch stream must not be lower quality than the others — your other destinations use a higher bitrate.")
        verify(sameColor(rule.color, Theme.warning))
        api.twitchParityWarning = false
        verify(!rule.visible)
    }

    function test_withoutGoLive() {
        openWith({ noApi: true, attached: true })
        compare(child("stateLine").text, "Go Live isn't available in this build.")
        verify(!child("startButton").enabled)
        verify(!child("destinationsCard").enabled)
        verify(!child("addDestination").enabled)
        compare(child("addPlatformBox").count, 0)
        verify(!child("noDestinations").visible)
        verify(!child("errorLine").visible)
        compare(rowCount(), 0)
        verify(sameColor(child("statusDot").color, Theme.textMuted))
    }

    // --- the platform chooser

    function test_chooser() {
        openWith({ dests: [{ platform: "youtube" }] })
        const box = child("addPlatformBox")
        compare(box.currentValue, "youtube")
        compare(box.displayText, "YouTube")
        compare(box.implicitWidth, 260)
        scrollTo(box)
        openList(box.popup)
        const names = []
        const enabled = []
        for (let i = 0; i < 8; ++i) {
            const r = box.popup.contentItem.itemAtIndex(i)
            verify(r, "no entry " + i)
            names.push(r.Accessible.name)
            enabled.push(r.enabled)
            compare(objectTree.child(r, "soonTag").visible, !r.enabled, "tag of " + i)
            verify(sameColor(objectTree.child(r, "platName").color,
                             !r.enabled ? Theme.textMuted : i === 0 ? Theme.accent : Theme.text), "name colour " + i)
        }
        compare(names, ["YouTube", "Twitch (soon)", "Facebook (soon)", "Kick (soon)", "TikTok LIVE (soon)",
                        "Instagram Live (soon)", "X (soon)", "Custom RTMP(S)"])
        compare(enabled, [true, false, false, false, false, false, false, true])
        // A SOON entry cannot be picked.
        mouseClick(box.popup.contentItem.itemAtIndex(1))
        compare(box.currentValue, "youtube")
        if (!box.popup.opened) {
            openList(box.popup)
        }
        mouseClick(box.popup.contentItem.itemAtIndex(7))
        tryVerify(function () { return !box.popup.visible })
        compare(box.currentValue, "custom")
        compare(box.displayText, "Custom RTMP(S)")
        const add = child("addDestination")
        click(add)
        click(add)
        compare(callsNamed("addDestination"), [["addDestination", "custom"], ["addDestination", "custom"]])
        compare(rowCount(), 3)
        compare(row(1).platform, "custom")
        compare(row(2).platform, "custom")
        compare(row(0).platform, "youtube")
        verify(!child("noDestinations").visible)
    }

    function test_chooserKeysSkipSoonPlatforms() {
        openWith({})
        const box = child("addPlatformBox")
        box.forceActiveFocus()
        tryVerify(function () { return box.activeFocus })
        keyClick(Qt.Key_Down)
        compare(box.currentValue, "youtube", "Twitch is not taken")
        verify(child("addDestination").enabled)
    }

    // --- the destination editor: the header and the account block

    function test_newYoutubeRowThroughTheAccount() {
        openWith({ accounts: { youtube: [chA] } })
        click(child("addDestination"))
        compare(rowCount(), 1)
        verify(rowChild(0, "accountTag").visible)
        compare(rowChild(0, "sfyLbl").text, "SET UP FOR YOU")
        compare(rowChild(0, "setUpRow").description,
                "Live on Alpha Plays. Start live creates the stream on YouTube, sets the title and ends it when you stop — no stream key.")
        compare(rowChild(0, "privacyChoice").current, 0)
        compare(rowChild(0, "opt_gameTitle").checked, true)
        compare(rowChild(0, "opt_chat").checked, true)
        compare(rowChild(0, "opt_vod").checked, true)
        compare(rowChild(0, "opt_kids").checked, false)
        compare(rowChild(0, "opt_kids").Accessible.name, "Made for kids 1")
        verify(!rowChild(0, "serverRow").visible)
        verify(!rowChild(0, "keyRow").visible)
        verify(!rowChild(0, "platformNote").visible)
        verify(!rowChild(0, "channelRow").visible, "one channel: no chooser")
        verify(!rowChild(0, "connectRow").visible)
        // A pick of the audience and a switch are written and read back.
        pick(rowChild(0, "privacyChoice"), 2)
        compare(liveOptionCalls("privacy"), ["private"])
        compare(rowChild(0, "privacyChoice").current, 2)
        click(rowChild(0, "opt_kids"))
        compare(liveOptionCalls("kids"), [true])
        compare(rowChild(0, "opt_kids").checked, true)
    }

    function test_setUpForYouOffAndOn() {
        openWith({ accounts: { youtube: [chA] }, dests: [{ platform: "youtube", server: "" }] })
        pick(rowChild(0, "privacyChoice"), 1)
        click(rowChild(0, "useSwitch"))
        compare(liveOptionCalls("use"), [false])
        verify(!rowChild(0, "accountTag").visible)
        compare(rowChild(0, "setUpRow").description, "Off: uses the server and stream key below.")
        verify(rowChild(0, "platformNote").visible)
        verify(rowChild(0, "serverRow").visible)
        verify(rowChild(0, "keyRow").visible)
        verify(!rowChild(0, "privacyRow").visible)
        compare(rowChild(0, "serverBox").displayText, "Primary (RTMPS)")
        click(rowChild(0, "useSwitch"))
        compare(liveOptionCalls("use"), [false, true])
        verify(rowChild(0, "accountTag").visible)
        compare(rowChild(0, "privacyChoice").current, 1, "the earlier options are back")
        verify(!rowChild(0, "keyRow").visible)
    }

    function test_liveChannel() {
        openWith({ accounts: { youtube: [chA, chB] }, dests: [{ platform: "youtube" }] })
        const channelRow = rowChild(0, "channelRow")
        verify(channelRow.visible)
        const picker = rowChild(0, "channelPicker")
        compare(picker.Accessible.name, "Live channel 1")
        compare(picker.width, 340)
        scrollTo(picker)
        openList(picker.popup)
        mouseClick(picker.popup.contentItem.itemAtIndex(1))
        tryVerify(function () { return !picker.popup.visible })
        compare(liveOptionCalls("channel"), ["UCb"])
        compare(rowChild(0, "setUpRow").description,
                "Live on Bravo. Start live creates the stream on YouTube, sets the title and ends it when you stop — no stream key.")
    }

    function test_connectRow_data() {
        return [
            { tag: "not connected, configured", configured: true, connect: true },
            { tag: "not connected, not configured", configured: false, connect: false },
        ]
    }

    function test_connectRow(data) {
        openWith({ accounts: { configured: data.configured }, dests: [{ platform: "youtube" }, { platform: "custom" }] })
        compare(rowChild(0, "connectRow").visible, data.connect)
        verify(!rowChild(1, "connectRow").visible, "only YouTube offers it")
        verify(rowChild(0, "serverRow").visible)
        verify(rowChild(0, "keyRow").visible)
        verify(!rowChild(0, "accountBlock").visible)
        if (data.connect) {
            compare(rowChild(0, "connectYoutube").Accessible.name, "Connect YouTube instead of a stream key")
            click(rowChild(0, "connectYoutube"))
            compare(win.page, 13)
        }
    }

    function test_accountsWithoutLiveOptions() {
        // Accounts that cannot keep live options count as none.
        openWith({ dests: [{ platform: "youtube" }] })
        const bare = Qt.createQmlObject("import QtQml; QtObject { property bool configured: true; property var youtube: [{ id: 'UCa', title: 'Alpha' }]; property bool youtubeConnected: true }", testCase)
        app.accounts = bare
        verify(!rowChild(0, "accountBlock").visible)
        verify(!rowChild(0, "connectRow").visible)
        verify(rowChild(0, "keyRow").visible)
        app.accounts = null
        bare.destroy()
    }

    function test_titleField() {
        openWith({ accounts: { youtube: [chA] }, dests: [{ platform: "youtube" }] })
        const field = rowChild(0, "titleField")
        compare(field.Accessible.name, "Live title 1")
        let longTitle = ""
        for (let i = 0; i < 12; ++i)
            longTitle += "abcdefghi" + (i % 10)
        compare(longTitle.length, 120)
        typeInto(field, longTitle)
        compare(field.text, longTitle.slice(0, 100))
        compare(liveOptionCalls("title"), [], "nothing stored while typing")
        keyClick(Qt.Key_Return)
        compare(liveOptionCalls("title"), [longTitle.slice(0, 100)])
        keyClick(Qt.Key_Return)
        compare(liveOptionCalls("title"), [longTitle.slice(0, 100), longTitle.slice(0, 100)])
        compare(field.text, longTitle.slice(0, 100))
    }

    // --- quality, frame rate and bit rates

    function test_qualityWithAGame() {
        openWith({ dests: [{ platform: "youtube" }], size: [1920, 1080], fps: 60, attached: true })
        const q = rowChild(0, "qualityChoice")
        compare(q.current, 0)
        compare(disabledChoices(q), [4, 5])
        verify(rowChild(0, "sizeHintRow").visible)
        compare(rowChild(0, "qualityNote").text,
                "Sends 1080p at 60 fps (your game is 1080p) — YouTube recommends about 12.0 Mbps. Picking a size or frame rate sets that for you. Live is at most 60 fps, even when you record at 120.")
        api.calls = []
        pick(q, 2)
        compare(valueCalls("maxHeight"), [720])
        compare(valueCalls("videoBitrate"), [6000])
        compare(row(0).videoBitrate, 6000)
        api.calls = []
        pick(rowChild(0, "fpsChoice"), 1)
        compare(valueCalls("maxFps"), [30])
        compare(valueCalls("videoBitrate"), [4000])
        compare(rowChild(0, "videoLabel").text, "4.0 Mbps")
        // "Share && record" opens the Share & record page.
        const hint = rowChild(0, "openShareQuality")
        compare(hint.Accessible.name, "Open Share and record quality")
        click(hint)
        compare(win.page, 1)
    }

    function test_qualityWithoutAGame() {
        openWith({ dests: [{ platform: "custom" }], fps: 0 })
        const q = rowChild(0, "qualityChoice")
        compare(disabledChoices(q), [])
        verify(!rowChild(0, "sizeHintRow").visible)
        compare(rowChild(0, "qualityNote").text,
                "Auto sends the same size as your game. Attach to a game to see which sizes fit. Picking a size sets the bitrate YouTube recommends.")
        pick(q, 4)
        compare(valueCalls("maxHeight"), [1440])
        compare(valueCalls("videoBitrate"), [24000])
        compare(rowChild(0, "qualityNote").text,
                "Sends 1440p (smaller if your game is smaller) — YouTube recommends about 24.0 Mbps at 60 fps. Live is at most 60 fps, even when you record at 120.")
        api.calls = []
        pick(q, 0)
        compare(valueCalls("maxHeight"), [0])
        compare(valueCalls("videoBitrate"), [], "Auto without a game keeps the bit rate")
        compare(row(0).videoBitrate, 24000)
        // A frame rate without a game or cap keeps it too.
        pick(rowChild(0, "fpsChoice"), 1)
        compare(valueCalls("maxFps"), [30])
        compare(valueCalls("videoBitrate"), [])
    }

    function test_twitchLimits() {
        openWith({ dests: [{ platform: "twitch" }], fps: 60 })
        const q = rowChild(0, "qualityChoice")
        compare(disabledChoices(q), [4, 5])
        const slider = rowChild(0, "videoSlider")
        compare(slider.to, 6000)
        pick(q, 3)
        compare(valueCalls("videoBitrate"), [6000])
    }

    function test_captureFrameRate_data() {
        return [
            { tag: "30 fps", fps: 30, disabled: [2], auto: 30, sixty: 30 },
            { tag: "120 fps", fps: 120, disabled: [], auto: 60, sixty: 60 },
            { tag: "60 fps", fps: 60, disabled: [], auto: 60, sixty: 60 },
        ]
    }

    function test_captureFrameRate(data) {
        openWith({ dests: [{ platform: "custom", maxFps: 0 }, { platform: "custom", maxFps: 60 }], fps: data.fps,
                   size: [1280, 720] })
        compare(disabledChoices(rowChild(0, "fpsChoice")), data.disabled)
        verify(rowChild(0, "qualityNote").text.indexOf("at " + data.auto + " fps") > 0)
        verify(rowChild(1, "qualityNote").text.indexOf("at " + data.sixty + " fps") > 0)
    }

    function test_storedValuesShown() {
        openWith({ dests: [{ platform: "custom", maxHeight: 900, audioBitrate: 320 },
                           { platform: "custom", audioBitrate: 191 },
                           { platform: "custom", vertical: true }], vertical: true })
        compare(rowChild(0, "qualityChoice").current, 0, "900 reads as Auto")
        compare(rowChild(0, "audioChoice").current, 3)
        compare(rowChild(1, "audioChoice").current, 1)
        for (const name of ["qualityRow", "fpsRow", "qualityNote", "sizeHintRow"])
            verify(!rowChild(2, name).visible, name)
        verify(rowChild(2, "videoRow").visible)
        verify(rowChild(2, "audioRow").visible)
        const vert = rowChild(2, "verticalSwitch")
        verify(vert.enabled)
        verify(vert.checked)
        click(vert)
        compare(valueCalls("vertical"), [false])
        pick(rowChild(0, "audioChoice"), 2)
        compare(valueCalls("audioBitrate"), [192])
    }

    function test_gameSizeAskedForWhenShownAndOnAttach() {
        openWith({ dests: [{ platform: "custom" }] })
        const shown = app.capture.refreshPlanCount
        verify(shown >= 1, "asked when the page came into view")
        app.attached = true
        compare(app.capture.refreshPlanCount, shown + 1)
        win.page = 6
        app.attached = false
        compare(app.capture.refreshPlanCount, shown + 1, "not while another page shows")
        win.page = 9
        compare(app.capture.refreshPlanCount, shown + 2)
    }

    function test_verticalSwitchNeeds916() {
        openWith({ dests: [{ platform: "custom" }] })
        verify(!rowChild(0, "verticalSwitch").enabled)
    }

    function test_slider() {
        openWith({ dests: [{ platform: "youtube", videoBitrate: 4500 }] })
        const slider = rowChild(0, "videoSlider")
        compare(slider.from, 1000)
        compare(slider.to, 51000)
        compare(slider.stepSize, 100)
        compare(slider.value, 4500)
        compare(rowChild(0, "videoLabel").text, "4.5 Mbps")
        scrollTo(slider)
        slider.forceActiveFocus()
        tryVerify(function () { return slider.activeFocus })
        keyClick(Qt.Key_Right)
        compare(valueCalls("videoBitrate"), [4600])
        compare(rowChild(0, "videoLabel").text, "4.6 Mbps")
    }

    // --- the header, server and stream key

    function test_statusLabel_data() {
        return [
            { tag: "idle", status: "idle", text: "", shown: "", color: "textMuted" },
            { tag: "error", status: "error", text: "No stream key saved.", shown: "No stream key saved.", color: "danger" },
            { tag: "live", status: "live", text: "Live · 6.2 Mbps", shown: "Live · 6.2 Mbps", color: "success" },
            { tag: "connecting", status: "connecting", text: "", shown: "connecting", color: "textMuted" },
            { tag: "markup", status: "error", text: "<b>x</b>", shown: "<b>x</b>", color: "danger" },
        ]
    }

    function test_statusLabel(data) {
        openWith({ dests: [{ platform: "custom", status: data.status, statusText: data.text }] })
        const label = rowChild(0, "statusLabel")
        compare(label.text, data.shown)
        compare(label.textFormat, Text.PlainText)
        verify(sameColor(label.color, Theme[data.color]))
    }

    function test_headerSwitchAndRemove() {
        openWith({ dests: [{ platform: "custom" }, { platform: "kick", destEnabled: false }] })
        compare(rowChild(1, "platformName").text, "Kick")
        compare(rowChild(1, "enabledSwitch").Accessible.name, "Destination 2 enabled")
        compare(rowChild(1, "removeButton").Accessible.name, "Remove destination 2")
        verify(sameColor(row(1).border.color, Theme.border))
        verify(Math.abs(row(0).border.color.a - 0.5) < 0.01)
        click(rowChild(1, "enabledSwitch"))
        compare(valueCalls("enabled"), [true])
        verify(rowChild(1, "enabledSwitch").checked)
        const id = row(0).destId
        click(rowChild(0, "removeButton"))
        compare(callsNamed("removeDestination"), [["removeDestination", id]])
        compare(rowCount(), 1)
        compare(row(0).platform, "kick")
    }

    function test_unlistedPlatform() {
        openWith({ dests: [{ platform: "myspace", server: "rtmp://x" }] })
        compare(rowChild(0, "platformName").text, "myspace")
        verify(!rowChild(0, "platformNote").visible)
        verify(rowChild(0, "serverField").visible)
        compare(rowChild(0, "videoSlider").to, 6000)
        compare(disabledChoices(rowChild(0, "qualityChoice")), [4, 5])
    }

    function test_serverField() {
        openWith({ dests: [{ platform: "custom" }] })
        const field = rowChild(0, "serverField")
        verify(!rowChild(0, "serverBox").visible)
        compare(field.placeholderText, "rtmp://… or rtmps://…")
        compare(field.Accessible.name, "Server URL 1")
        typeInto(field, " rtmp://127.0.0.1/live ")
        keyClick(Qt.Key_Return)
        compare(valueCalls("server"), [" rtmp://127.0.0.1/live "])
        compare(row(0).server, "rtmp://127.0.0.1/live")
    }

    function test_serverBox() {
        openWith({ dests: [{ platform: "youtube", server: "rtmp://a.rtmp.youtube.com/live2" },
                           { platform: "youtube", server: "rtmp://elsewhere/live" }] })
        compare(rowChild(0, "serverBox").displayText, "Primary (RTMP)")
        compare(rowChild(0, "serverBox").width, 300)
        compare(rowChild(1, "serverBox").displayText, "Primary (RTMPS)")
        compare(valueCalls("server"), [], "a server that is not listed stays")
        const box = rowChild(0, "serverBox")
        scrollTo(box)
        openList(box.popup)
        mouseClick(box.popup.contentItem.itemAtIndex(0))
        tryVerify(function () { return !box.popup.visible })
        compare(valueCalls("server"), ["rtmps://a.rtmps.youtube.com:443/live2"])
        compare(box.displayText, "Primary (RTMPS)")
    }

    function test_emptyServerGetsTheFirst() {
        openWith({ dests: [{ platform: "youtube", server: "" }, { platform: "custom", server: "" }] })
        // Logged before the window was shown: the record holds the stored
        // value instead.
        compare(row(0).server, "rtmps://a.rtmps.youtube.com:443/live2")
        compare(row(1).server, "")
    }

    function test_emptyServerLeftWhileLive() {
        openWith({ dests: [{ platform: "youtube", server: "" }], go: { live: true, state: "live" } })
        compare(row(0).server, "")
    }

    function test_streamKey() {
        openWith({ dests: [{ platform: "custom" }] })
        const field = rowChild(0, "keyField")
        const save = rowChild(0, "saveKey")
        const show = rowChild(0, "showKey")
        const clear = rowChild(0, "clearKey")
        compare(field.echoMode, TextInput.Password)
        compare(field.placeholderText, "Paste the stream key from the platform")
        compare(field.Accessible.name, "Stream key 1")
        compare(save.Accessible.name, "Save stream key 1")
        verify(!show.enabled)
        verify(!clear.enabled)
        typeInto(field, "   ")
        verify(!save.enabled, "spaces only")
        field.text = ""
        typeInto(field, "k3y")
        verify(save.enabled)
        click(save)
        compare(callsNamed("setStreamKey"), [["setStreamKey", row(0).destId, "k3y"]])
        compare(field.text, "")
        compare(field.placeholderText, "Saved — paste a new key to replace it")
        verify(show.enabled)
        verify(clear.enabled)
        click(show)
        compare(field.text, "k3y")
        compare(field.echoMode, TextInput.Normal)
        // Focus elsewhere masks it again, and so does the next key.
        rowChild(0, "serverField").forceActiveFocus()
        tryVerify(function () { return !field.activeFocus })
        compare(field.echoMode, TextInput.Password)
        click(show)
        compare(field.echoMode, TextInput.Normal)
        field.selectAll()
        keyClick("n")
        compare(field.echoMode, TextInput.Password, "a new key is a secret")
        click(clear)
        compare(callsNamed("clearStreamKey").length, 1)
        verify(!show.enabled)
        verify(!clear.enabled)
        compare(field.placeholderText, "Paste the stream key from the platform")
        compare(field.text, "n", "Clear leaves the field")
    }

    function test_streamKeyRefused() {
        openWith({ dests: [{ platform: "custom" }] })
        api.keyStoreError = "the keyring is locked"
        const field = rowChild(0, "keyField")
        typeInto(field, "k3y")
        click(rowChild(0, "saveKey"))
        compare(field.text, "k3y", "the key stays")
        compare(child("errorLine").text, "Couldn't save the stream key: the keyring is locked")
        verify(child("errorLine").visible)
        verify(!rowChild(0, "showKey").enabled)
    }

    function test_platformNote() {
        openWith({ dests: [{ platform: "custom" }] })
        const note = rowChild(0, "platformNote")
        verify(note.visible)
        compare(note.text, "Any RTMP or RTMPS ingest (Restream, Castr, your own server). The stream key is added to the end of the server URL.")
        compare(note.textFormat, Text.PlainText)
    }

    // --- pictures

    // The whole window, popups included.
    function shot(name) {
        frame()
        grabImage(win.contentItem).save(testShotsDir + "/" + name + ".png")
    }

    function test_grabs() {
        openWith({ dests: [{ platform: "youtube", keySaved: true }, { platform: "custom", server: "rtmp://127.0.0.1/live" }],
                   attached: true, size: [1920, 1080] })
        shot("golive-idle")
        openWith({ accounts: { youtube: [chA, chB], viewers: 3 },
                   dests: [{ platform: "youtube", status: "live", statusText: "Live · 6.2 Mbps" },
                           { platform: "custom", status: "error", statusText: "No stream key saved." }],
                   go: { live: true, state: "live", summary: "Live on 1 of 2", seconds: 3725 } })
        shot("golive-live")
        openWith({ accounts: { youtube: [chA, chB] }, dests: [{ platform: "youtube" }], attached: true,
                   go: { lastError: "YouTube said no (forbidden)." } })
        const flick = page().contentItem
        flick.contentY = Math.max(0, rowChild(0, "destHeader").mapToItem(flick.contentItem, 0, 0).y - 20)
        shot("golive-youtube-account")
        openWith({ dests: [] })
        const box = child("addPlatformBox")
        openList(box.popup)
        shot("golive-chooser")
        box.popup.close()
    }
}
