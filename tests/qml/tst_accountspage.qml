import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The Connected accounts page in the settings window on the controller
// double with the accounts double: the header and channel rows for each set
// of channels, the sign-in panel in each of its states, the device code's
// tiles and countdown, the calls of every button, texts from outside shown
// as they are, and the slot staying empty for accounts that cannot sign in.
// The page on the real accounts is tried by the controller tests.
TestCase {
    id: testCase
    name: "AccountsPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: accountsComp; FakeAccounts {} }
    // Accounts before the sign-in exists.
    Component {
        id: noSignInComp
        QtObject {
            property bool configured: true
            property var youtube: []
            readonly property bool youtubeConnected: false
        }
    }
    // Accounts with the browser sign-in only.
    Component {
        id: browserOnlyComp
        QtObject {
            property bool configured: true
            property var youtube: []
            readonly property bool youtubeConnected: false
            property string step: "browser"
            property string deviceCode: ""
            property string justConnected: ""
            property string connectError: ""
            function connectYoutube() {}
            function cancelConnect() {}
            function clearJustConnected() {}
            function disconnectYoutube(id) {}
        }
    }
    TestShots { id: shots }

    readonly property var chA: ({ id: "UCa", title: "Alpha", handle: "@alpha", avatar: "", expired: false })
    readonly property var chB: ({ id: "UCb", title: "Bravo", handle: "@bravo", avatar: "", expired: false })
    readonly property var chExpired: ({ id: "UCx", title: "Xray", handle: "@xray", avatar: "", expired: true })
    // A QR picture as the accounts hand it out: an SVG data address.
    readonly property string qr: "data:image/svg+xml;base64," + Qt.btoa(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 25 25' shape-rendering='crispEdges'>"
        + "<rect width='25' height='25' fill='#fff'/><path d='M2 2h7v7h-7zM16 2h7v7h-7zM2 16h7v7h-7zM11 11h3v3h-3z'/></svg>")

    property var win: null
    property var accounts: null

    function openWith(props, component) {
        if (win)
            win.hide()
        app.reset()
        accounts = createTemporaryObject(component || accountsComp, testCase, props || {})
        if (accounts.calls !== undefined)
            accounts.calls = []
        app.accounts = accounts
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1040
        win.height = 720
        win.page = 13
        win.show()
        tryCompare(win, "visible", true)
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
        const p = findChild(win.contentItem, "accountsPage")
        verify(p, "no Connected accounts page")
        return p
    }
    function child(name, under) {
        const item = findChild(under || page(), name)
        verify(item, "no " + name)
        return item
    }
    // The channel rows, in their order.
    function rows() {
        const out = []
        const card = child("youtubeCard")
        const body = card.children[0]
        for (let i = 0; i < body.children.length; ++i)
            if (body.children[i].objectName === "chRow")
                out.push(body.children[i])
        return out
    }
    function colour(a, b) { return Qt.colorEqual(a, b) }
    function reveal(item) {
        const flick = page().contentItem
        const at = item.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
        frame()
    }
    function press(name, under) {
        const button = child(name, under)
        verify(button.visible, name + " hidden")
        verify(button.enabled, name + " disabled")
        reveal(button)
        mouseClick(button)
    }

    function test_headerByChannels_data() {
        const invite = "Sign in once: KORVEL starts your live stream, connects chat and uploads clips. Opens your browser to sign in with Google."
        const ready = "Go Live creates each YouTube stream for you, your live chat shows up without an API key, and Gallery gets an Upload button."
        return [
            { tag: "not configured", props: { configured: false },
              note: "YouTube sign-in isn't set up in this build of KORVEL.", connect: true, connectEnabled: false,
              add: false, multi: false },
            { tag: "not configured, a channel", props: { configured: false, youtube: [chA] },
              note: "YouTube sign-in isn't set up in this build of KORVEL.", connect: false, add: true, multi: false },
            { tag: "no channel", props: {}, note: invite, connect: true, connectEnabled: true, add: false, multi: false },
            { tag: "no channel, signing in", props: { step: "browser" }, note: invite, connect: true,
              connectEnabled: false, add: false, multi: false },
            { tag: "one channel", props: { youtube: [chA] }, note: ready, connect: false, add: true, multi: false },
            { tag: "one channel, signing in", props: { youtube: [chA], step: "device" }, note: ready, connect: false,
              add: false, multi: false },
            { tag: "two channels", props: { youtube: [chA, chB] }, note: ready, connect: false, add: true, multi: true },
        ]
    }

    function test_headerByChannels(data) {
        openWith(data.props)
        compare(child("headerNote").text, data.note)
        const connect = child("connectYoutube")
        compare(connect.visible, data.connect)
        if (data.connect) {
            compare(connect.enabled, data.connectEnabled)
            verify(connect.highlighted)
            compare(connect.Accessible.name, "Connect YouTube")
        }
        compare(child("addChannel").visible, data.add)
        compare(child("multiNote").visible, data.multi)
        compare(child("multiNote").text,
                "Pick the channel for each YouTube destination in Go Live, and when you upload. Each channel keeps its own sign-in.")
        compare(rows().length, (data.props.youtube || []).length)
        const logo = child("youtubeLogo")
        compare(logo.sourceSize, Qt.size(88, 88))
        compare(logo.width, 44)
        tryCompare(logo, "status", Image.Ready)
    }

    function test_channelRows() {
        openWith({ youtube: [chExpired, chA, { id: "UCn", title: "", handle: "", avatar: "", expired: false }] })
        const list = rows()
        compare(list.length, 3)
        // Expired: amber border, the expired line, Reconnect.
        const expired = list[0]
        compare(expired.height, 64)
        compare(expired.radius, 12)
        verify(colour(expired.color, Theme.surfaceRaised))
        verify(colour(expired.border.color, Theme.warning))
        compare(child("chStatus", expired).text, "Sign-in expired — reconnect to go live and upload again.")
        verify(colour(child("chStatus", expired).color, Theme.warning))
        const reconnect = child("reconnect", expired)
        verify(reconnect.visible)
        verify(reconnect.enabled)
        verify(reconnect.highlighted)
        compare(reconnect.Accessible.name, "Reconnect Xray")
        compare(child("disconnect", expired).Accessible.name, "Disconnect Xray")
        verify(child("disconnect", expired).flat)
        // Good: the handle line in green, no Reconnect.
        const good = list[1]
        verify(colour(good.border.color, Theme.border))
        compare(child("chStatus", good).text, "@alpha  ·  ✓ Go Live  ✓ Chat  ✓ Upload")
        verify(colour(child("chStatus", good).color, Theme.success))
        verify(!child("reconnect", good).visible)
        compare(child("chTitle", good).text, "Alpha")
        // No handle, no title: the separator first, "?" in the circle.
        const bare = list[2]
        compare(child("chStatus", bare).text, "  ·  ✓ Go Live  ✓ Chat  ✓ Upload")
        const avatar = child("chAvatar", bare)
        compare(avatar.width, 36)
        compare(avatar.radius, 18)
        compare(avatar.x, 14)
        compare(avatar.letterText, "?")
        verify(avatar.letterVisible)
        compare(child("chAvatar", good).letterText, "A")
        // The text column between the avatar and the buttons.
        const buttons = child("chButtons", good)
        compare(good.width - buttons.x - buttons.width, 14)
        // A sign-in under way disables Reconnect.
        accounts.step = "browser"
        verify(!reconnect.enabled)
    }

    function test_channelPictures() {
        openWith({ youtube: [
            { id: "UCp", title: "pictured", handle: "", avatar: "image://appicon/p", expired: false },
            { id: "UCf", title: "failing", handle: "", avatar: "file:///nonexistent/avatar.png", expired: false },
        ] })
        const list = rows()
        const ok = child("chAvatar", list[0])
        tryCompare(ok, "imageStatus", Image.Ready)
        verify(!ok.letterVisible)
        const bad = child("chAvatar", list[1])
        tryCompare(bad, "imageStatus", Image.Error)
        verify(bad.letterVisible)
        compare(bad.letterText, "F")
    }

    function test_panelStates_data() {
        return [
            { tag: "idle", props: {}, panel: false },
            { tag: "browser", props: { step: "browser" }, group: "browser", border: "border",
              title: "Finish signing in in your browser" },
            { tag: "phone, waiting", props: { step: "device" }, group: "phone", border: "border",
              note: "Getting a code from Google…", code: false },
            { tag: "phone, code", props: { step: "device", deviceCode: "ABCD-EFGH", deviceUrl: "https://www.google.com/device",
                                           deviceQr: qr, deviceSecondsLeft: 1799 },
              group: "phone", border: "border", code: true,
              note: "Scan the QR code with your phone camera — or go to google.com/device and type the code. Then pick your channel and press Allow." },
            { tag: "finishing", props: { step: "finishing" }, group: "finishing", border: "border", title: "Finishing…" },
            { tag: "connected", props: { youtube: [chA], justConnected: "Alpha" }, group: "success", border: "success" },
            { tag: "failed", props: { connectError: "Sign-in took too long. Try again." }, group: "error", border: "danger" },
        ]
    }

    function test_panelStates(data) {
        openWith(data.props)
        const panel = child("signInPanel")
        compare(panel.visible, data.panel !== false)
        if (data.panel === false)
            return
        verify(colour(panel.color, Theme.bg))
        compare(panel.radius, 12)
        verify(colour(panel.border.color, Theme[data.border]), String(panel.border.color))
        compare(panel.height, child("connectCol").height + 32)
        const progress = data.group === "browser" || data.group === "finishing"
        compare(child("progressGroup").visible, progress)
        compare(child("browserGroup").visible, data.group === "browser")
        compare(child("phoneGroup").visible, data.group === "phone")
        compare(child("successGroup").visible, data.group === "success")
        compare(child("errorGroup").visible, data.group === "error")
        compare(child("busy").running, progress)
        if (data.title)
            compare(child("progressTitle").text, data.title)
        if (data.note) {
            compare(child("phoneNote").text, data.note)
            compare(child("codeRow").visible, data.code)
        }
        if (data.group === "success") {
            compare(child("readyTitle").text, "YouTube is ready — Alpha")
            verify(colour(child("readyTitle").color, Theme.success))
        }
        if (data.group === "error") {
            compare(child("errorText").text, "Sign-in took too long. Try again.")
            verify(colour(child("errorText").color, Theme.danger))
            verify(child("tryAgain").enabled)
        }
    }

    function test_tryAgainNeedsTheSignInClient() {
        openWith({ configured: false, connectError: "YouTube sign-in isn't set up in this build of KORVEL." })
        verify(child("errorGroup").visible)
        verify(!child("tryAgain").enabled)
    }

    function test_codeTilesAndCountdown_data() {
        return [
            { tag: "125 s", left: 125, text: "Expires in 2:05" },
            { tag: "59 s", left: 59, text: "Expires in 0:59" },
            { tag: "0 s", left: 0, text: "Expires in 0:00" },
        ]
    }

    function test_codeTilesAndCountdown(data) {
        openWith({ step: "device", deviceCode: "ABCD-EFGH", deviceUrl: "https://www.google.com/device", deviceQr: "",
                   deviceSecondsLeft: data.left })
        verify(!child("qrTile").visible)
        verify(child("codeTile").visible)
        verify(child("copyCode").visible)
        compare(child("countdown").text, data.text)
        const label = child("codeLabel")
        compare(label.text, "ABCD-EFGH")
        compare(label.font.family, Qt.fontFamilies().indexOf("Consolas") >= 0 ? "Consolas" : "DejaVu Sans Mono")
        compare(label.font.pixelSize, 28)
        verify(label.font.bold)
        compare(label.font.letterSpacing, 3)
        const tile = child("codeTile")
        compare(tile.height, 58)
        fuzzyCompare(tile.width, label.implicitWidth + 36, 1)
        compare(tile.Accessible.name, "Sign-in code ABCD-EFGH")
        // The countdown follows the tick.
        accounts.deviceSecondsLeft = 61
        compare(child("countdown").text, "Expires in 1:01")
    }

    function test_qrTile() {
        openWith({ step: "device", deviceCode: "ABCD-EFGH", deviceUrl: "https://www.google.com/device", deviceQr: qr,
                   deviceSecondsLeft: 300 })
        const tile = child("qrTile")
        verify(tile.visible)
        compare(tile.width, 176)
        compare(tile.height, 176)
        verify(colour(tile.color, "white"))
        compare(tile.Accessible.name, "Sign-in QR code")
        compare(tile.Accessible.role, Accessible.Graphic)
        const image = child("qrImage")
        tryCompare(image, "status", Image.Ready)
        compare(image.width, 160)
        compare(image.sourceSize, Qt.size(160, 160))
        verify(!image.smooth)
        compare(image.x, 8)
    }

    function test_shownAddress_data() {
        return [
            { tag: "google", url: "https://www.google.com/device", shown: "google.com/device" },
            { tag: "no www", url: "https://google.com/device", shown: "google.com/device" },
            { tag: "http", url: "http://www.google.com/device", shown: "http://google.com/device" },
            { tag: "first only", url: "https://www.example.com/www.https://", shown: "example.com/www.https://" },
        ]
    }

    function test_shownAddress(data) {
        openWith({ step: "device", deviceCode: "C", deviceUrl: data.url })
        compare(child("phoneNote").text, "Scan the QR code with your phone camera — or go to " + data.shown
                + " and type the code. Then pick your channel and press Allow.")
    }

    function test_buttonsCallTheAccounts_data() {
        const device = { step: "device", deviceCode: "WXYZ-1234", deviceUrl: "https://www.google.com/device" }
        return [
            { tag: "Connect YouTube", props: {}, button: "connectYoutube", call: ["connectYoutube"] },
            { tag: "Add channel", props: { youtube: [chA] }, button: "addChannel", call: ["connectYoutube"] },
            { tag: "Reconnect", props: { youtube: [chExpired] }, button: "reconnect", call: ["connectYoutube"] },
            { tag: "Disconnect", props: { youtube: [chA, chB] }, button: "disconnect", row: 1,
              call: ["disconnectYoutube", "UCb"] },
            { tag: "Open the page again", props: { step: "browser" }, button: "openAgain", call: ["connectYoutube"] },
            { tag: "Sign in on my phone", props: { step: "browser" }, button: "usePhone", call: ["connectYoutubeOnDevice"] },
            { tag: "Cancel in the browser", props: { step: "browser" }, button: "cancelBrowser", call: ["cancelConnect"],
              accessible: "Cancel sign-in", panelAfter: false },
            { tag: "Cancel on the phone", props: device, button: "cancelPhone", call: ["cancelConnect"],
              accessible: "Cancel sign-in", panelAfter: false },
            { tag: "Copy code", props: device, button: "copyCode", call: ["copyText", "WXYZ-1234"] },
            { tag: "Try again", props: { connectError: "x" }, button: "tryAgain", call: ["connectYoutube"] },
            { tag: "Close", props: { connectError: "x" }, button: "closeError", call: ["clearJustConnected"],
              panelAfter: false },
            { tag: "Done", props: { justConnected: "Alpha", youtube: [chA] }, button: "done", call: ["clearJustConnected"],
              panelAfter: false },
        ]
    }

    function test_buttonsCallTheAccounts(data) {
        openWith(data.props)
        const under = data.row !== undefined ? rows()[data.row] : undefined
        const button = child(data.button, under)
        if (data.accessible)
            compare(button.Accessible.name, data.accessible)
        press(data.button, under)
        compare(accounts.calls, [data.call])
        if (data.panelAfter !== undefined)
            compare(child("signInPanel").visible, data.panelAfter)
        compare(win.page, 13)
    }

    function test_setUpGoLive() {
        openWith({ justConnected: "Alpha", youtube: [chA] })
        const order = []
        accounts.justConnectedChanged.connect(function () { order.push("cleared " + win.page) })
        press("setUpGoLive")
        compare(accounts.calls, [["clearJustConnected"]])
        compare(order, ["cleared 13"])
        compare(win.page, 9)
        verify(!child("signInPanel").visible)
    }

    function test_openGoLive() {
        openWith({})
        press("openGoLive")
        compare(win.page, 9)
        compare(accounts.calls, [])
    }

    function test_outsideTextShownAsItIs() {
        openWith({ youtube: [{ id: "UCh", title: "<b>Chan</b>", handle: "<i>h</i>", avatar: "", expired: false }],
                   connectError: "<i>x</i>" })
        const row = rows()[0]
        compare(child("chTitle", row).text, "<b>Chan</b>")
        compare(child("chTitle", row).textFormat, Text.PlainText)
        compare(child("chStatus", row).textFormat, Text.PlainText)
        compare(child("chAvatar", row).letterText, "<")
        compare(child("reconnect", row).Accessible.name, "Reconnect <b>Chan</b>")
        compare(child("errorText").text, "<i>x</i>")
        compare(child("errorText").textFormat, Text.PlainText)
        accounts.connectError = ""
        accounts.justConnected = "<b>Chan</b>"
        compare(child("readyTitle").text, "YouTube is ready — <b>Chan</b>")
        compare(child("readyTitle").textFormat, Text.PlainText)
        accounts.justConnected = ""
        accounts.step = "device"
        accounts.deviceCode = "<b>C</b>"
        accounts.deviceUrl = "https://<b>x</b>"
        compare(child("codeLabel").textFormat, Text.PlainText)
        compare(child("phoneNote").textFormat, Text.PlainText)
        verify(child("phoneNote").text.indexOf("go to <b>x</b> and") >= 0, child("phoneNote").text)
    }

    function test_slotEmptyWithoutSignIn() {
        openWith({}, noSignInComp)
        const slot = findChild(win.contentItem, "accountsSlot")
        verify(slot)
        verify(!slot.active)
        compare(slot.item, null)
        verify(!findChild(win.contentItem, "accountsPage"))
        // The header still names the page.
        compare(findChild(win.contentItem, "pageTitle").text, "Connected accounts")
    }

    function test_noPhoneWithoutTheDeviceSignIn() {
        openWith({}, browserOnlyComp)
        verify(child("browserGroup").visible)
        verify(child("openAgain").visible)
        verify(child("cancelBrowser").visible)
        verify(!child("usePhone").visible)
    }

    function test_morePlatformsAndStreamKeyCards() {
        openWith({})
        const names = []
        const card = child("morePlatformsCard")
        const body = card.children[0]
        for (let i = 0; i < body.children.length; ++i) {
            const row = body.children[i]
            if (row.objectName !== "platformRow")
                continue
            const picture = row.children[0]
            compare(picture.sourceSize, Qt.size(72, 72))
            compare(picture.width, 36)
            compare(picture.opacity, 0.85)
            tryCompare(picture, "status", Image.Ready)
            names.push(child("platformName", row).text)
            compare(child("soonLbl", row).text, "SOON")
        }
        compare(names, ["Twitch", "Kick", "TikTok"])
        compare(child("streamKeyNote").text, "Paste a server URL and stream key once in Go Live — the key is kept in "
                + PlatformText.credentialStore + ". Facebook, Instagram and X get their own destinations soon.")
        compare(child("closingNote").text, "KORVEL asks only for what it uses (YouTube: manage your live streams and upload videos). Sign-ins stay on this PC in "
                + PlatformText.credentialStore + " and never go in the log. Disconnect also removes KORVEL's access at Google.")
        const column = child("pageColumn")
        compare(column.x, 36)
        compare(column.width, page().availableWidth - 72)
    }

    function shot(name) {
        frame()
        const saved = shots.save(page(), name)
        tryVerify(function () { return saved.done }, 5000, name)
        verify(saved.ok, name)
    }

    function test_grabs() {
        openWith({})
        shot("accounts-no-channel")
        openWith({ youtube: [chExpired, chA] })
        shot("accounts-expired-and-good")
        const states = [
            ["browser", { step: "browser" }],
            ["phone-waiting", { step: "device" }],
            ["phone-code", { step: "device", deviceCode: "ABCD-EFGH", deviceUrl: "https://www.google.com/device",
                             deviceQr: qr, deviceSecondsLeft: 1799 }],
            ["finishing", { step: "finishing" }],
            ["connected", { youtube: [chA], justConnected: "Alpha" }],
            ["failed", { connectError: "Google stopped the sign-in (invalid_scope)." }],
        ]
        for (let i = 0; i < states.length; ++i) {
            openWith(states[i][1])
            shot("accounts-panel-" + states[i][0])
        }
    }
}
