import QtQuick
import QtQuick.Controls
import QtTest
import QtMultimedia
import Korvel
import "cards"

// The Phone page in the settings window on the controller double, with
// doubles of the Deck server, its firewall checker and the phone sessions:
// the page's column and which cards each object brings, the phone camera
// caption, the Deck card's switch, firewall and relay rows in each state,
// both faces of the pairing card, and the paired phones' rows. The page on
// the real controller, with a test phone pairing through the QR code, is
// tried by the controller tests; the rows' colours on screen by
// x11/phonepage_x11.qml.
TestCase {
    id: testCase
    name: "PhonePage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: deckComp; DeckDouble {} }
    Component { id: firewallComp; DeckFirewallDouble {} }
    Component { id: camComp; PhoneCamDouble {} }
    Component { id: screenComp; PhoneScreenDouble {} }
    Component { id: voiceComp; PhoneScreenDouble {} }
    Component {
        id: speakerComp
        QtObject {
            property bool enabled: false
            property bool active: false
            property real volume: 1
            property var devices: []
            property string deviceId: ""
            signal changed()
        }
    }
    TestShots { id: shots }
    // A sink for the phone screen double, so the preview's mirror has a
    // source to take.
    VideoOutput { id: sessionOutput; width: 4; height: 4 }

    property var win: null
    property var deck: null
    property var firewall: null
    property var cam: null
    property var screen: null

    // Doubles first (null: the object is missing), then the window on the
    // Phone page.
    function openWith(deckProps, firewallProps, camProps, screenProps) {
        if (win)
            win.hide()
        app.reset()
        deck = deckProps ? createTemporaryObject(deckComp, testCase, deckProps) : null
        firewall = firewallProps ? createTemporaryObject(firewallComp, testCase, firewallProps) : null
        cam = camProps ? createTemporaryObject(camComp, testCase, camProps) : null
        screen = screenProps ? createTemporaryObject(screenComp, testCase, screenProps) : null
        if (deck) {
            deck.writes = []
            deck.calls = []
        }
        app.deck = deck
        app.deckFirewall = firewall
        app.phoneCam = cam
        app.phoneScreen = screen
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1040
        win.height = 720
        win.page = 8
        win.show()
        tryCompare(win, "visible", true)
        win.requestActivate()
        tryCompare(win, "active", true)
        tryCompare(page(), "live", true)
        frame()
    }
    // Deck on and listening, the firewall checked, both sessions there.
    function openAll(deckProps, firewallProps) {
        const d = { enabled: true, running: true }
        for (const k in deckProps || {})
            d[k] = deckProps[k]
        openWith(d, firewallProps || { status: "allowed", reason: "allow_rule" }, {}, {})
    }

    function init() {
        // A binding that reaches into a missing object warns: none may.
        failOnWarning(/TypeError|ReferenceError|Unable to assign/)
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
        const p = objectTree.child(win.contentItem, "phonePage")
        verify(p, "no Phone page")
        return p
    }
    function child(name, within) {
        const item = objectTree.child(within || page(), name)
        verify(item, "no " + name)
        return item
    }
    function rowDescription(row) { return row.children[0].children[1].text }
    function shown(item) {
        for (let p = item; p; p = p.parent) {
            if (!p.visible)
                return false
            if (p === page())
                return true
        }
        return false
    }
    function reveal(item) {
        const flick = page().contentItem
        const y = item.mapToItem(flick.contentItem, 0, 0).y
        flick.contentY = Math.max(0, Math.min(y - 40, flick.contentHeight - flick.height))
        frame()
    }
    function click(item) {
        reveal(item)
        verify(item.enabled, item.objectName + " is disabled")
        mouseClick(item)
    }
    // Colours made by Qt.tint() keep a finer spec than those they are
    // compared with: compared as their #rrggbb names.
    function sameColor(a, b) { return Qt.colorEqual(a, b) || String(a) === String(b) }
    function shownCards() {
        const col = child("pageColumn")
        const names = []
        for (let i = 0; i < col.children.length; ++i) {
            const c = col.children[i]
            if (c.visible && c.objectName !== "")
                names.push(c.objectName)
        }
        return names
    }

    // --- the frame

    function test_frame_data() {
        return [
            { tag: "everything", deck: { enabled: true, running: true }, firewall: {}, phones: true,
              cards: ["phoneScreenCard", "phoneCamCard", "deckCard", "pairCard", "devicesCard"] },
            { tag: "Deck off", deck: {}, firewall: {}, phones: true,
              cards: ["phoneScreenCard", "phoneCamCard", "deckCard", "devicesCard"] },
            { tag: "no Deck", deck: null, firewall: {}, phones: true,
              cards: ["phoneScreenCard", "phoneCamCard", "deckCard"] },
            { tag: "nothing", deck: null, firewall: null, phones: false, cards: ["deckCard"] },
        ]
    }

    function test_frame(data) {
        openWith(data.deck, data.firewall, data.phones ? {} : null, data.phones ? {} : null)
        const p = page()
        const col = child("pageColumn")
        compare(p.contentWidth, p.availableWidth, "scrolls vertically only")
        compare(p.contentItem.clip, true)
        compare(col.x, 36)
        compare(col.width, p.availableWidth - 72)
        compare(shownCards(), data.cards)
        // 18 px between the cards, then the 12 px spacer.
        const items = []
        for (let i = 0; i < col.children.length; ++i)
            if (col.children[i].visible)
                items.push(col.children[i])
        for (let i = 1; i < items.length; ++i)
            compare(items[i].y, items[i - 1].y + items[i - 1].height + 18, items[i].objectName)
        const last = items[items.length - 1]
        compare(last.objectName, "")
        compare(last.height, 12)
        compare(col.implicitHeight, last.y + 12)
        // The Deck card without its object: heading, caption and the switch
        // row only, the switch off and disabled.
        if (data.deck === null) {
            compare(rowDescription(child("deckRow")), "")
            compare(child("deckSwitch").checked, false)
            compare(child("deckSwitch").enabled, false)
            for (const name of ["fwRow", "fwExplain", "fwMessage", "remoteRow", "remoteStatusRow", "noKeyCaption"])
                compare(shown(child(name)), false, name)
        }
        if (firewall)
            compare(firewall.refreshCount, data.deck && data.deck.enabled ? 1 : 0)
    }

    // --- the phone camera card

    function test_phone_camera_data() {
        const off = "Off — the same phone can't share its screen and camera at once (iOS stops the camera when a game is in front). Use a second phone as the camera, or a webcam on this PC."
        return [
            { tag: "live", cam: { state: "live", phone: "Mara's <b>iPhone</b>" }, screen: true, shown: true,
              text: "Live · Mara's <b>iPhone</b> — showing on the Facecam card or the Phone camera window." },
            { tag: "waiting", cam: { state: "waiting", phone: "Mara" }, screen: true, shown: true, text: off },
            { tag: "connecting", cam: { state: "connecting", phone: "Mara" }, screen: true, shown: true, text: off },
            { tag: "off", cam: { state: "off", phone: "Mara" }, screen: true, shown: true, text: off },
            { tag: "no screen session", cam: { state: "live", phone: "Mara" }, screen: false, shown: false },
            { tag: "no camera session", cam: null, screen: true, shown: false },
        ]
    }

    function test_phone_camera(data) {
        openWith(null, null, data.cam, data.screen ? {} : null)
        compare(child("phoneCamCard").visible, data.shown)
        const caption = child("phoneCamCaption")
        if (data.shown) {
            compare(caption.text, data.text)
            compare(caption.textFormat, Text.PlainText)
        }
        if (data.cam === null)
            compare(caption.text, "")
    }

    function test_phone_camera_follows_the_session() {
        openWith(null, null, { state: "waiting", phone: "Pixel" }, {})
        const caption = child("phoneCamCaption")
        verify(caption.text.indexOf("Pixel") < 0)
        cam.state = "live"
        compare(caption.text, "Live · Pixel — showing on the Facecam card or the Phone camera window.")
        cam.state = "waiting"
        verify(caption.text.startsWith("Off — "))
        verify(caption.text.indexOf("Pixel") < 0)
    }

    // --- the Deck card

    function test_deck_description_data() {
        return [
            { tag: "off", deck: { enabled: false, port: 47290 }, text: "Off · phones can't connect (port 47290)", on: false },
            { tag: "on", deck: { enabled: true, running: true, port: 47290, connectedCount: 2 },
              text: "On · port 47290 · 2 phone(s) connected", on: true },
            { tag: "port taken", deck: { enabled: true, running: false, port: 5000, error: "The address is protected" },
              text: "Couldn't open port 5000: The address is protected", on: true },
            { tag: "off after a failure", deck: { enabled: false, running: false, port: 5000, error: "The address is protected" },
              text: "Off · phones can't connect (port 5000)", on: false },
        ]
    }

    function test_deck_description(data) {
        openWith(data.deck, null, null, null)
        const row = child("deckRow")
        compare(rowDescription(row), data.text)
        compare(child("deckSwitch").checked, data.on)
        compare(child("deckSwitch").Accessible.name, "Allow KORVEL Deck on this network")
        compare(shown(child("remoteRow")), data.on)
        compare(shown(child("pairCard")), data.on)
    }

    function test_deck_switches_write_the_server() {
        openWith({ enabled: false, remote: true }, {}, null, null)
        click(child("deckSwitch"))
        compare(deck.writes, [["enabled", true]])
        compare(child("deckSwitch").checked, true)
        tryCompare(firewall, "refreshCount", 1)
        click(child("remoteSwitch"))
        compare(deck.writes, [["enabled", true], ["remote", false]])
        // The server turning the Deck off is followed.
        deck.enabled = false
        compare(child("deckSwitch").checked, false)
        compare(shown(child("remoteRow")), false)
    }

    function test_corrected_texts() {
        openAll()
        const lead = child("deckCaption").text
        compare(lead, "The KORVEL Deck app turns your phone into a button deck for KORVEL: record, screenshots, mic, cards, crosshair, Link and your games: it can start, close and resize them. A paired phone can also let friends use this PC's keyboard and mouse.")
        verify(lead.indexOf("never the game") < 0)
        const relay = rowDescription(child("remoteRow"))
        compare(relay, "Phones on mobile data or another Wi-Fi reach this PC through the KORVEL server. Messages are signed, not encrypted: the KORVEL server passes them on and can read them.")
        verify(relay.indexOf("end to end") < 0)
    }

    function test_firewall_data() {
        // The platform layer's words for the firewall and the system.
        const fw = PlatformText.firewallNamed
        const other = "Without it, phones at home go through the KORVEL server instead (slower, needs internet). The button asks " + PlatformText.system + " once (admin) to allow KORVEL on ports 47290 and 47291 on private networks only — never on public Wi-Fi. Moving or updating KORVEL to another folder needs it again."
        const blockRule = PlatformText.firewallBlockRuleAdvice
        const home = "Phones on your home Wi-Fi connect straight to this PC."
        return [
            { tag: "firewall off", fw: { status: "allowed", reason: "firewall_off" },
              label: "allowed (" + fw + " is off on private networks)", colour: Theme.success, explain: home,
              button: false },
            { tag: "allowed by a rule", fw: { status: "allowed", reason: "allow_rule" }, label: "allowed",
              colour: Theme.success, explain: home, button: false },
            { tag: "block rule", fw: { status: "blocked", reason: "block_rule" },
              label: "blocked by " + fw + " (a rule blocks KORVEL)", colour: Theme.danger, explain: blockRule,
              button: true, enabled: true, highlighted: true, text: "Allow on home Wi-Fi (" + fw + ")" },
            { tag: "no rule", fw: { status: "blocked", reason: "no_rule" }, label: "blocked by " + fw,
              colour: Theme.danger, explain: other, button: true, enabled: true, highlighted: true,
              text: "Allow on home Wi-Fi (" + fw + ")" },
            { tag: "checking, keeping the last reason", fw: { status: "checking", reason: "block_rule" },
              label: "checking…", colour: Theme.textMuted, explain: blockRule, button: true, enabled: false,
              highlighted: false, text: "Allow on home Wi-Fi (" + fw + ")" },
            { tag: "unreadable", fw: { status: "unknown", reason: "unreadable" }, label: "unknown",
              colour: Theme.textMuted, explain: other, button: true, enabled: true, highlighted: false,
              text: "Allow on home Wi-Fi (" + fw + ")" },
            { tag: "asking the system", fw: { status: "blocked", reason: "no_rule", busy: true },
              label: "blocked by " + fw, colour: Theme.danger, explain: other, button: true,
              enabled: false, highlighted: true, text: "Waiting for " + PlatformText.system + "…" },
        ]
    }

    function test_firewall(data) {
        openAll({}, data.fw)
        const label = child("fwLabel")
        compare(label.text, "Wi-Fi access: " + data.label)
        compare(label.Accessible.name, label.text)
        verify(sameColor(label.color, data.colour), "label " + label.color)
        verify(sameColor(child("fwDot").color, data.colour), "dot " + child("fwDot").color)
        compare(child("fwExplain").text, data.explain)
        const button = child("fwAllow")
        compare(button.visible, data.button)
        compare(button.Accessible.name, "Allow on home Wi-Fi (" + PlatformText.firewallNamed + ")")
        if (data.button) {
            compare(button.enabled, data.enabled)
            compare(button.highlighted, data.highlighted)
            compare(button.text, data.text)
        }
        compare(shown(child("fwMessage")), false)
    }

    function test_firewall_button_and_message() {
        openAll({ port: 50100 }, { status: "blocked", reason: "no_rule" })
        verify(child("fwExplain").text.indexOf("ports 50100 and 50101") > 0)
        click(child("fwAllow"))
        compare(firewall.allowCount, 1)
        firewall.busy = true
        compare(child("fwAllow").text, "Waiting for " + PlatformText.system + "…")
        compare(child("fwAllow").enabled, false)
        firewall.busy = false
        firewall.message = "Rule added. Phones on your home Wi-Fi can connect directly now."
        const message = child("fwMessage")
        compare(shown(message), true)
        compare(message.text, firewall.message)
        verify(sameColor(message.color, Theme.accentSoft))
        compare(message.Accessible.name, "Firewall message Rule added. Phones on your home Wi-Fi can connect directly now.")
        firewall.status = "allowed"
        firewall.reason = "allow_rule"
        compare(child("fwAllow").visible, false)
    }

    // One check each time the row comes on screen, none while it is away.
    function test_firewall_checks_when_shown() {
        openAll({}, { status: "allowed", reason: "allow_rule" })
        compare(firewall.refreshCount, 1)
        win.page = 7
        tryCompare(page(), "live", false)
        win.page = 8
        tryCompare(firewall, "refreshCount", 2)
        win.showMinimized()
        tryCompare(page(), "live", false)
        win.showNormal()
        tryCompare(firewall, "refreshCount", 3)
        deck.enabled = false
        deck.enabled = true
        compare(firewall.refreshCount, 4)
        win.hide()
        tryCompare(page(), "live", false)
        deck.enabled = false
        deck.enabled = true
        compare(firewall.refreshCount, 4)
    }

    function test_relay_data() {
        return [
            { tag: "connected", deck: { remoteState: "connected", remoteHost: "deck.korvel.gg" },
              status: "Connected to deck.korvel.gg", colour: Theme.success },
            { tag: "connecting", deck: { remoteState: "connecting", remoteReason: "" }, status: "Connecting…",
              colour: Theme.textMuted },
            { tag: "connecting after a refusal", deck: { remoteState: "connecting", remoteReason: "the server is full" },
              status: "Connecting… (the server is full)", colour: Theme.textMuted },
            { tag: "no key", deck: { remoteState: "no_key" }, status: "No Link key on this PC",
              colour: Theme.danger, noKey: true },
            { tag: "replaced", deck: { remoteState: "replaced" }, status: "Replaced by another KORVEL",
              colour: Theme.danger, retry: true },
            { tag: "off", deck: { remoteState: "off" }, hidden: true },
            { tag: "relay switched off", deck: { remote: false, remoteState: "off" }, hidden: true },
        ]
    }

    function test_relay(data) {
        openAll(data.deck)
        const row = child("remoteStatusRow")
        compare(shown(row), !data.hidden)
        compare(shown(child("noKeyCaption")), data.noKey === true)
        compare(shown(child("remoteRetry")), data.retry === true)
        if (data.hidden)
            return
        const status = child("remoteStatus")
        compare(status.text, data.status)
        compare(status.Accessible.name, "Remote status: " + data.status)
        verify(sameColor(status.color, data.colour), "status " + status.color)
        verify(sameColor(child("remoteDot").color, data.colour))
        if (data.retry) {
            compare(child("remoteRetry").Accessible.name, "Reconnect to the KORVEL server")
            click(child("remoteRetry"))
            compare(deck.calls, [["retryRemote"]])
        }
        if (data.noKey)
            compare(child("noKeyCaption").text, "Using KORVEL Deck from anywhere needs the same Link key as Friends. Set it up there, then turn this switch off and on.")
    }

    // --- pairing

    function test_pairing_idle_data() {
        const away = "Open KORVEL Deck on the phone, then scan the code. After that it works at home and away."
        const here = "Open KORVEL Deck on the phone, then scan the code. The phone has to be on the same network as this PC."
        return [
            { tag: "listening", deck: { running: true, remoteState: "off" }, text: here, colour: Theme.textMuted, enabled: true },
            { tag: "relay connected", deck: { running: true, remoteState: "connected" }, text: away,
              colour: Theme.textMuted, enabled: true },
            { tag: "relay only", deck: { running: false, remoteState: "connected" }, text: away,
              colour: Theme.textMuted, enabled: true },
            { tag: "neither", deck: { running: false, remoteState: "connecting" }, text: here,
              colour: Theme.textMuted, enabled: false },
            { tag: "locked", deck: { running: true, remoteState: "connected", pairingLocked: true },
              text: "Too many wrong codes — that code was cancelled. Press Pair a phone for a new one.",
              colour: Theme.danger, enabled: true },
        ]
    }

    function test_pairing_idle(data) {
        openAll(data.deck)
        const hint = child("pairHint")
        compare(hint.text, data.text)
        verify(sameColor(hint.color, data.colour), "hint " + hint.color)
        const button = child("pairStart")
        compare(button.text, "Pair a phone")
        compare(button.Accessible.name, "Pair a phone")
        compare(button.highlighted, true)
        compare(button.enabled, data.enabled)
        compare(shown(child("pairOpen")), false)
        if (data.enabled) {
            click(button)
            compare(deck.calls, [["startPairing"]])
        }
    }

    function test_pairing_code_data() {
        return [
            { tag: "plain", code: "123456", shown: "123 456" },
            { tag: "leading zero", code: "012345", shown: "012 345" },
            { tag: "all zeros", code: "000000", shown: "000 000" },
            { tag: "not six digits", code: "12345", shown: "12345" },
            { tag: "not digits", code: "12a456", shown: "12a456" },
        ]
    }

    function test_pairing_code(data) {
        openAll({ pairing: true, pairingCode: data.code, pairingSecondsLeft: 120 })
        const code = child("pairCode")
        compare(code.text, data.shown)
        compare(code.Accessible.name, "Pairing code " + data.code)
        compare(code.font.pixelSize, 44)
        compare(code.font.weight, Font.Black)
        compare(code.font.letterSpacing, 4)
        verify(sameColor(code.color, Theme.accentSoft))
    }

    function test_pairing_face() {
        openAll({ pairing: true, pairingCode: "123456", pairingSecondsLeft: 120, addresses: ["192.168.1.20", "10.0.0.5"],
                  pairingQr: "data:image/svg+xml;base64," + Qt.btoa("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='4' fill='#fff'/><rect x='1' y='1' width='1' height='1'/></svg>") })
        compare(shown(child("pairHint")), false)
        compare(shown(child("pairStart")), false)
        compare(shown(child("pairOpen")), true)
        const box = child("qrBox")
        compare(box.width, 236)
        compare(box.height, 236)
        compare(box.radius, 12)
        verify(sameColor(box.color, "white"))
        const qr = child("pairQr")
        compare(qr.width, 220)
        compare(qr.sourceSize, Qt.size(220, 220))
        compare(qr.smooth, false)
        compare(qr.source.toString(), deck.pairingQr)
        tryCompare(qr, "status", Image.Ready)

        const expires = child("pairExpires")
        for (const [left, text] of [[120, "2:00"], [119, "1:59"], [61, "1:01"], [10, "0:10"], [1, "0:01"]]) {
            deck.pairingSecondsLeft = left
            compare(expires.text, "Expires in " + text + " · works once")
        }
        compare(child("pairAddresses").text, "This PC: 192.168.1.20, 10.0.0.5 · port 47290")
        deck.addresses = []
        compare(child("pairAddresses").text, "This PC: no network · port 47290")
        compare(child("pairRoute").text, "Works on this network only.")
        deck.pairingRemote = true
        compare(child("pairRoute").text, "Scan works from anywhere. Typing the code works on this network only.")
        compare(child("pairTestLink").item, null)

        const cancel = child("pairCancel")
        compare(cancel.text, "Cancel")
        compare(cancel.Accessible.name, "Cancel pairing")
        compare(cancel.flat, true)
        click(cancel)
        compare(deck.calls, [["stopPairing"]])
        // The server stops pairing: the idle face is back.
        deck.pairing = false
        deck.pairingCode = ""
        compare(shown(child("pairOpen")), false)
        compare(shown(child("pairStart")), true)
    }

    function test_pairing_test_link() {
        openAll({ pairing: true, pairingCode: "123456", testPairingUri: "korvel-deck://pair?c=123456&k=abc" })
        const link = child("pairTestLink")
        verify(link.item !== null)
        compare(link.item.Accessible.name, "Test pairing link korvel-deck://pair?c=123456&k=abc")
        compare(link.item.width, 1)
        deck.testPairingUri = ""
        compare(link.item, null)
    }

    // --- paired phones

    function test_devices_empty() {
        openAll({ devices: [] })
        compare(shown(child("devicesCard")), true)
        compare(shown(child("noDevices")), true)
        compare(child("noDevices").text, "No phones yet.")
        compare(shown(child("removeCaption")), false)
        compare(objectTree.child(page(), "deviceRow_a1"), null)
    }

    function test_device_rows_data() {
        return [
            { tag: "connected at home", d: { id: "a1", name: "Mara's iPhone", kind: "iphone", connected: true, via: "lan", lastSeen: "2026-12-14T09:05:00Z" },
              state: "Connected · this network", icon: "device-iphone.svg", green: true },
            { tag: "connected, no route named", d: { id: "a1", name: "Tab", kind: "ipad", connected: true, via: "", lastSeen: "" },
              state: "Connected · this network", icon: "device-ipad.svg", green: true },
            { tag: "through the relay", d: { id: "a1", name: "Pixel", kind: "android-phone", connected: true, via: "relay", lastSeen: "" },
              state: "Connected · through the KORVEL server", icon: "device-android-phone.svg", green: true },
            { tag: "last seen", d: { id: "a1", name: "Galaxy Tab", kind: "android-tablet", connected: false, via: "", lastSeen: "2026-12-14T09:05:00Z" },
              state: "Last seen 14 Dec 2026 16:05", icon: "device-android-tablet.svg", green: false },
            { tag: "last seen, no zone", d: { id: "a1", name: "Old", kind: "", connected: false, via: "", lastSeen: "2026-12-14T21:30:00" },
              state: "Last seen 15 Dec 2026 04:30", icon: "phone.svg", green: false },
            { tag: "never seen", d: { id: "a1", name: "New", kind: "", connected: false, via: "", lastSeen: "" },
              state: "Paired", icon: "phone.svg", green: false },
            { tag: "unknown kind", d: { id: "a1", name: "Odd", kind: "../../x", connected: false, via: "", lastSeen: "" },
              state: "Paired", icon: "phone.svg", green: false },
        ]
    }

    // The test runs at UTC+7 (the test's environment).
    function test_device_rows(data) {
        openAll({ devices: [data.d] })
        const row = child("deviceRow_a1")
        compare(shown(row), true)
        compare(row.implicitHeight, 60)
        compare(row.radius, 12)
        verify(sameColor(row.color, Theme.surfaceRaised))
        verify(sameColor(row.border.color, data.green ? Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.45) : Theme.border),
               "border " + row.border.color)
        const state = child("deviceState", row)
        compare(state.text, data.state)
        verify(sameColor(state.color, data.green ? Theme.success : Theme.textMuted))
        compare(child("deviceName", row).text, data.d.name)
        const icon = child("deviceIcon", row)
        compare(icon.width, 26)
        compare(icon.Accessible.ignored, true)
        verify(icon.children[0].source.toString().endsWith("res/icons/" + data.icon), icon.children[0].source)
        compare(icon.children[0].sourceSize, Qt.size(26, 26))
        verify(sameColor(icon.children[1].color, data.green ? Theme.success : Theme.textMuted))
        compare(shown(child("noDevices")), false)
        compare(shown(child("removeCaption")), true)
        compare(child("removeCaption").text, "Remove = that phone is disconnected now and has to scan a new code.")
    }

    function test_device_names_and_removal() {
        const longName = "A very long phone name that goes on and on and on well past the width of any settings window row"
        openAll({ devices: [
            { id: "dev-1", name: longName, kind: "iphone", connected: false, via: "", lastSeen: "" },
            { id: "dev_2", name: "<b>Bold</b> &amp; co", kind: "", connected: true, via: "lan", lastSeen: "" },
        ] })
        const first = child("deviceRow_dev-1")
        const second = child("deviceRow_dev_2")
        verify(second.y > first.y, "in the list's order")
        const name = child("deviceName", first)
        compare(name.elide, Text.ElideRight)
        verify(name.truncated, "the long name is cut")
        const remove = child("deviceRemove", first)
        const right = remove.mapToItem(first, remove.width, 0).x
        verify(right <= first.width - 8 + 0.5, "Remove stays in its row: " + right + " of " + first.width)
        compare(remove.Accessible.name, "Remove " + longName)

        const plain = child("deviceName", second)
        compare(plain.text, "<b>Bold</b> &amp; co")
        compare(plain.textFormat, Text.PlainText)
        compare(child("deviceState", second).textFormat, Text.PlainText)
        compare(child("deviceRemove", second).Accessible.name, "Remove <b>Bold</b> &amp; co")

        click(child("deviceRemove", second))
        compare(deck.calls, [["removeDevice", "dev_2"]])
        // The server's new list drops the row.
        deck.devices = [deck.devices[0]]
        tryVerify(() => objectTree.child(page(), "deviceRow_dev_2") === null)
        compare(shown(child("deviceRow_dev-1")), true)
    }

    function test_devices_card_without_deck() {
        openWith(null, null, {}, {})
        compare(child("devicesCard").visible, false)
    }

    // --- the Phone screen card

    // A monitor map as the session publishes it: 240 entries per list,
    // `bad` entries with a corrupt picture, `both` entries with a corrupt
    // picture and a key-frame request at once.
    function monitorMap(extra, bad, both) {
        const zeros = () => new Array(240).fill(0)
        const m = { fpsIn: zeros(), fpsOut: zeros(), gen: zeros(), kbps: zeros(), gap16: zeros(), gap33: zeros(),
                    gap50: zeros(), corrupt: zeros(), pli: zeros(), late: zeros(), genMs: 0, srcMs: 0,
                    kbpsCap: 2500, paceMs: 50, rate: 4 }
        for (let i = 0; i < (bad || 0); ++i)
            m.corrupt[i * 2] = 1
        for (let i = 0; i < (both || 0); ++i) {
            m.corrupt[239 - i] = 1
            m.pli[239 - i] = 2
        }
        for (const k in extra || {})
            m[k] = extra[k]
        return m
    }
    function liveScreen(props) {
        const p = { state: "live", phone: "Mara's phone", videoSize: Qt.size(1080, 2400), quality: "720p60",
                    codec: "H264", everStarted: true, mic: true, fps: 60, kbps: 6200,
                    videoSink: sessionOutput.videoSink }
        for (const k in props || {})
            p[k] = props[k]
        openWith(null, null, {}, p)
    }
    function showOtherPage() {
        win.page = 1
        tryCompare(page(), "live", false)
    }
    function showPhonePage() {
        win.page = 8
        tryCompare(page(), "live", true)
    }

    function test_screen_card_needs_its_session() {
        openWith(null, null, {}, null)
        compare(child("phoneScreenCard").visible, false)
        compare(child("phoneStatusText").text, "")
        compare(child("phoneStatusLine").text, "")
    }

    function test_screen_preview() {
        liveScreen()
        const box = child("phonePreviewBox")
        const cases = [
            { live: true, size: Qt.size(1080, 2400), h: 667 },
            { live: true, size: Qt.size(1080, 1920), h: 533 },
            { live: true, size: Qt.size(1080, 2460), h: 680 },
            { live: true, size: Qt.size(1920, 1080), h: 169 },
            { live: true, size: Qt.size(2400, 1080), h: 140 },
            { live: true, size: Qt.size(0, 1920), h: 649 },
            { live: true, size: Qt.size(1080, -1), h: 649 },
            { live: false, size: Qt.size(1080, 2400), h: 649 },
        ]
        for (const c of cases) {
            screen.state = c.live ? "live" : "waiting"
            screen.videoSize = c.size
            frame()
            compare(box.width, 300, JSON.stringify(c))
            compare(box.height, c.h, JSON.stringify(c))
            compare(child("phonePreview").visible, c.live)
            compare(child("phonePreviewGame").visible, !c.live)
        }
        // The mirror takes the session's sink only while live and shown.
        const mirror = child("phonePreviewMirror")
        compare(mirror.source, null)
        screen.state = "live"
        compare(mirror.source, sessionOutput.videoSink)
        compare(mirror.target, child("phonePreview").videoSink)
        showOtherPage()
        compare(mirror.source, null)
        showPhonePage()
        compare(mirror.source, sessionOutput.videoSink)
        win.showMinimized()
        tryCompare(page(), "live", false)
        compare(mirror.source, null)
    }

    function test_screen_quality() {
        liveScreen()
        const seg = child("phoneQualitySeg")
        compare(seg.enabled, true)
        compare(seg.opacity, 1)
        compare(seg.current, 1)
        seg.picked(2)
        compare(screen.qualityRequests, ["1080p60"])
        compare(seg.current, 1, "the highlight waits for the session")
        screen.quality = "1080p60"
        compare(seg.current, 2)
        screen.quality = "1080p30"
        compare(seg.current, -1, "a quality outside the three highlights none")
        screen.quality = ""
        compare(seg.current, 1)
        screen.requestQualityResult = false
        ignoreWarning("phone screen: quality request refused")
        seg.picked(0)
        compare(screen.qualityRequests, ["1080p60", "720p30"])
        screen.state = "waiting"
        compare(seg.enabled, false)
        compare(seg.opacity, 0.5)
        verify(child("phoneQualityCaption").text.startsWith("Pick while the phone is sharing."))
    }

    function test_screen_status() {
        liveScreen({ phone: "<b>Mara</b>" })
        const text = child("phoneStatusText")
        const dot = child("phoneDot")
        const pill = child("phoneCodecPill")
        compare(text.textFormat, Text.PlainText)
        const cases = [
            { state: "live", text: "Sharing from <b>Mara</b>", colour: Theme.success, pulse: false, pill: true },
            { state: "connecting", text: "Connecting · <b>Mara</b>", colour: Theme.accent, pulse: true, pill: false },
            { state: "waiting", text: "Waiting for <b>Mara</b>", colour: Theme.accent, pulse: true, pill: false },
            { state: "off", text: "Off", colour: Theme.textMuted, pulse: false, pill: false },
        ]
        for (const c of cases) {
            screen.state = c.state
            compare(text.text, c.text, c.state)
            verify(sameColor(child("phoneDotFill", dot).color, c.colour), c.state)
            compare(dot.pulsing, c.pulse, c.state)
            compare(pill.visible, c.pill, c.state)
            if (!c.pulse)
                compare(dot.opacity, 1, c.state)
        }
        screen.state = "live"
        compare(child("codecLbl").text, "H264 · 720p60")
        compare(child("phoneStatusLine").text, "1080 × 2400 · shown 1:1 · 60 fps · 6.2 Mbps")
        app.phoneUpscale = "1.5"
        compare(child("phoneStatusLine").text, "1080 × 2400 · shown 1.5× · 60 fps · 6.2 Mbps")
        app.phoneUpscale = "off"
        verify(child("phoneStatusLine").text.indexOf("shown 1:1") > 0)

        // The pulse stops with the page hidden, the dot fully opaque again.
        screen.state = "waiting"
        verify(dot.pulsing)
        tryVerify(() => dot.opacity < 0.9, 3000, "the dot pulses")
        showOtherPage()
        compare(dot.pulsing, false)
        compare(dot.opacity, 1)
        showPhonePage()
        verify(dot.pulsing)
        compare(child("phoneStatusLine").text,
                "Open KORVEL Deck on the phone and tap Share phone screen. Monitors light up on the first frame.")

        const show = child("phoneShowWindow")
        verify(show.visible)
        click(show)
        compare(app.showPhoneScreenCount, 1)
        screen.everStarted = false
        compare(show.visible, false)
    }

    function test_screen_figures() {
        liveScreen()
        const sub = name => child(name).sub
        const cases = [
            { src: 8.3, line: "locked · 1 vsync" }, { src: 16.7, line: "locked · 1 vsync" },
            { src: 33.3, line: "locked · 2 vsync" }, { src: 0, line: "measuring…" },
        ]
        for (const c of cases) {
            screen.monitor = monitorMap({ srcMs: c.src })
            compare(sub("kpiSourceGap"), c.line, c.src)
            compare(child("kpiSourceGap").value, c.src.toFixed(1))
        }
        for (const c of [{ cap: 2500, text: "Mbps · cap 3" }, { cap: 12000, text: "Mbps · cap 12" },
                         { cap: undefined, text: "Mbps · cap 0" }]) {
            screen.monitor = monitorMap({ kbpsCap: c.cap })
            compare(child("kpiBitrate").unit, c.text)
        }
        const health = child("kpiHealth")
        for (const c of [{ bad: 12, both: 0, pct: 95, colour: Theme.success },
                         { bad: 49, both: 0, pct: 80, colour: Theme.marker },
                         { bad: 50, both: 0, pct: 79, colour: Theme.danger },
                         { bad: 0, both: 12, pct: 95, colour: Theme.success },
                         { bad: 0, both: 0, pct: 100, colour: Theme.success }]) {
            screen.monitor = monitorMap({}, c.bad, c.both)
            compare(health.value, String(c.pct), JSON.stringify(c))
            verify(sameColor(health.valueColor, c.colour), JSON.stringify(c))
        }
        const rates = monitorMap({ kbps: new Array(239).fill(0).concat([4100]) })
        rates.fpsOut[236] = 15; rates.fpsOut[237] = 15; rates.fpsOut[238] = 15; rates.fpsOut[239] = 15
        rates.fpsIn[239] = 30
        screen.monitor = rates
        compare(child("kpiFps").value, "60")
        compare(child("kpiFps").unit, "/ phone 30")
        compare(child("kpiFps").sub, "framegen off")
        compare(child("kpiBitrate").value, "4.1")
        compare(child("kpiBitrate").barFrac, 4100 / 2500)
        compare(child("kpiLatency").value, "50")
        compare(child("kpiFramegen").value, "—")
        compare(sub("kpiFramegen"), "not in this build")
        compare(sub("kpiHealth"), "0 corrupt · 0 keyframe asks")
        screen.state = "waiting"
        compare(health.value, "—")
        verify(sameColor(health.valueColor, Theme.text))
        compare(child("kpiFps").value, "—")
        compare(child("kpiFps").unit, "/ phone —")
        compare(sub("kpiSourceGap"), "waiting for cadence")
        compare(sub("kpiHealth"), "no session yet")
        compare(child("kpiBitrate").barFrac, 0)
        screen.monitor = ({})
        compare(health.value, "—")
    }

    function test_screen_chips() {
        liveScreen()
        const game = child("chipGameSound"), mic = child("chipPhoneMic"), sp = child("chipSpeakers")
        compare([sp.on, sp.value], [false, "Off"], "no speaker")
        compare([mic.on, mic.value], [false, "Off"], "no phone voice")
        const voice = createTemporaryObject(voiceComp, testCase, { state: "off" })
        const speaker = createTemporaryObject(speakerComp, testCase)
        app.phoneVoice = voice
        app.phoneSpeaker = speaker
        compare([game.on, game.value], [true, "Stereo 48 kHz → Game track"])
        screen.mic = false
        compare([game.on, game.value], [false, "Off"])
        screen.mic = true
        screen.state = "waiting"
        compare(game.on, false)
        compare([mic.on, mic.value], [false, "Off"])
        voice.state = "live"
        compare([mic.on, mic.value], [true, "On → Phone mic"])
        for (const c of [{ enabled: false, active: false, on: false, value: "Off" },
                         { enabled: true, active: false, on: true, value: "On while sharing", colour: Theme.accent },
                         { enabled: true, active: true, on: true, value: "Playing", colour: Theme.success }]) {
            speaker.enabled = c.enabled
            speaker.active = c.active
            compare([sp.on, sp.value], [c.on, c.value], JSON.stringify(c))
            if (c.colour)
                verify(sameColor(sp.onColor, c.colour))
        }
    }

    function test_screen_timers() {
        liveScreen({ levelL: -12, levelR: -20 })
        const col = child("phoneCol")
        const scroll = child("phoneScrollTimer")
        const level = child("phoneLevelTimer")
        verify(scroll.running)
        verify(level.running)
        tryVerify(() => col.ledL === -12 && col.ledR === -20, 3000, "the bars follow the session")
        // A monitor sample puts the scroll back to its start.
        screen.monitor = monitorMap()
        compare(col.scrollF, 0)
        tryVerify(() => col.scrollF > 0, 3000, "the graphs scroll between samples")

        showOtherPage()
        compare(scroll.running, false)
        compare(level.running, false)
        compare(col.scrollF, 0)
        for (const k of ["dispPeak", "dispL", "dispR", "dispMic", "ledL", "ledR", "ledMic", "accL", "accR", "accMic"])
            compare(col[k], -60, k)
        compare(col.accN, 0)

        // The level steps one tick at a time (the timer is stopped).
        screen.levelL = -10
        level.triggered()
        compare(col.ledL, -10)
        screen.levelL = -40
        for (let i = 2; i <= 9; ++i) {
            level.triggered()
            compare(col.ledL, -10 - (i - 1), "bars fall 1 dB a tick")
            compare(col.dispL, -60, "no figure before the tenth tick")
        }
        level.triggered()
        compare(col.dispL, -10, "the loudest of the half second")
        compare(col.dispPeak, -10)
        compare(col.accN, 0)
        compare(col.accL, -60)

        showPhonePage()
        verify(scroll.running)
        verify(level.running)
        // The phone microphone alone keeps the level timer running.
        screen.state = "waiting"
        compare(level.running, false)
        const voice = createTemporaryObject(voiceComp, testCase, { state: "live", levelL: -6 })
        app.phoneVoice = voice
        verify(level.running)
        compare(scroll.running, false)
        tryCompare(col, "ledMic", -6)
        compare(col.ledL, -60)
    }

    function test_screen_options() {
        liveScreen()
        const fit = child("phoneFitSeg")
        for (const c of [["blur", 0], ["black", 1], ["tall", 2], ["wide", 0]]) {
            app.phoneFit = c[0]
            compare(fit.current, c[1], c[0])
        }
        fit.picked(2)
        compare(app.phoneFit, "tall")
        const pic = child("phonePictureSeg")
        for (const c of [["off", 0], ["sharpen", 1], ["1.5", 2], ["2", 3], ["4", 1]]) {
            app.phoneUpscale = c[0]
            compare(pic.current, c[1], c[0])
        }
        pic.picked(0)
        compare(app.phoneUpscale, "off")
        verify(rowDescription(child("phonePictureRow")).indexOf("at most 2400 px wide") > 0)
        screen.state = "waiting"
        verify(rowDescription(child("phonePictureRow")).indexOf("at most 1918 px wide") > 0)

        const fg = child("phoneFramegenSwitch")
        compare(fg.enabled, false)
        verify(rowDescription(child("phoneFramegenRow")).startsWith("Not in this build"))
        app.phoneFramegen = true
        compare(fg.checked, true, "the stored setting shows")
        app.framegenAvailable = true
        compare(fg.enabled, true)
        verify(rowDescription(child("phoneFramegenRow")).startsWith("Games that draw 30 fps"))
        frame() // the longer description laid out before the switch is found on screen
        click(fg)
        compare(app.phoneFramegen, false)
        const auto = child("phoneAutoAttachSwitch")
        compare(auto.checked, true)
        click(auto)
        compare(app.phoneAutoAttach, false)
        verify(child("phoneOptionsCaption").text.endsWith("you'll see \"picture only\" on the phone."))

        // The status bar of the attached phone screen window.
        const bar = child("phoneBarColumn")
        compare(bar.visible, false)
        app.attachedExe = "KORVEL Phone screen"
        app.attached = true
        verify(bar.visible)
        app.attachedExe = "game.exe"
        compare(bar.visible, false)
        app.attachedExe = "KORVEL Phone screen"
        verify(bar.visible)
        const host = child("phoneBarHost")
        const sb = child("phoneBar")
        compare(sb.embedded, true)
        compare(sb.menuBelow, true)
        frame()
        compare(host.barScale, Math.min(1, host.width / sb.implicitWidth))
        compare(host.height, Math.ceil(sb.height * host.barScale))
        win.width = 640
        tryVerify(() => host.barScale < 1, 3000, "the bar shrinks in a narrow window")
        compare(host.barScale, host.width / sb.implicitWidth)
        compare(host.height, Math.ceil(sb.height * host.barScale))
        verify(host.height < sb.height, "its room shrinks with it")
        reveal(child("phoneScreenCard"))
        const saved = shots.save(page(), "phone screen card narrow")
        tryVerify(() => saved.done, 5000)
        verify(saved.ok)
    }

    function test_screen_card_shot() {
        liveScreen({ levelL: -12, levelR: -20 })
        screen.monitor = monitorMap({ srcMs: 16.7 }, 12, 0)
        app.attachedExe = "KORVEL Phone screen"
        app.attached = true
        frame()
        const saved = shots.save(child("phoneScreenCard"), "phone screen card live")
        tryVerify(() => saved.done, 5000)
        verify(saved.ok)
    }
}
