import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The Phone page's paired phones and QR code as the test session's X server
// draws them, on doubles of the Deck server, its firewall checker and the
// phone sessions: a connected phone's icon recoloured green and its row's
// green border at 45 %, an unconnected one in the muted colours, the QR box
// white around the code; and pictures of every card in its states, left in
// test-shots for a look.
TestCase {
    id: testCase
    name: "PhonePageX11"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: deckComp; DeckDouble {} }
    Component { id: firewallComp; DeckFirewallDouble {} }
    Component { id: camComp; PhoneCamDouble {} }
    Component { id: screenComp; PhoneScreenDouble {} }
    TestShots { id: shots }

    // A 21-module QR-like picture, as the server writes its SVG.
    readonly property string qrSvg: "data:image/svg+xml;base64," + Qt.btoa(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 25 25' shape-rendering='crispEdges'>"
        + "<rect width='25' height='25' fill='#fff'/>"
        + "<rect x='2' y='2' width='7' height='7'/><rect x='16' y='2' width='7' height='7'/>"
        + "<rect x='2' y='16' width='7' height='7'/><rect x='12' y='12' width='2' height='3'/></svg>")

    readonly property var phones: [
        { id: "p1", name: "Mara's iPhone", kind: "iphone", connected: true, via: "lan", lastSeen: "2026-12-14T09:05:00Z" },
        { id: "p2", name: "Pixel 8", kind: "android-phone", connected: true, via: "relay", lastSeen: "" },
        { id: "p3", name: "A tablet with a very long name that does not fit into one row of the card at all", kind: "android-tablet", connected: false, via: "", lastSeen: "2026-12-01T18:40:00Z" },
        { id: "p4", name: "Old phone", kind: "", connected: false, via: "", lastSeen: "" },
    ]

    property var win: null
    property var deck: null

    function openWith(deckProps, firewallProps, camProps) {
        if (win)
            win.hide()
        app.reset()
        deck = deckProps ? createTemporaryObject(deckComp, testCase, deckProps) : null
        app.deck = deck
        app.deckFirewall = firewallProps ? createTemporaryObject(firewallComp, testCase, firewallProps) : null
        app.phoneCam = camProps ? createTemporaryObject(camComp, testCase, camProps) : null
        app.phoneScreen = camProps ? createTemporaryObject(screenComp, testCase, {}) : null
        win = createTemporaryObject(winComp, testCase)
        verify(win)
        win.width = 1040
        win.height = 720
        win.page = 8
        win.show()
        tryCompare(win, "visible", true)
        frame()
    }
    function init() {
        compare(Qt.platform.pluginName, "xcb")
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
        const p = findChild(win.contentItem, "phonePage")
        verify(p)
        return p
    }
    function child(name, within) {
        const item = findChild(within || page(), name)
        verify(item, "no " + name)
        return item
    }
    function reveal(item) {
        const flick = page().contentItem
        const y = item.mapToItem(flick.contentItem, 0, 0).y
        flick.contentY = Math.max(0, Math.min(y - 40, flick.contentHeight - flick.height))
        frame()
    }
    function near(c, r, g, b, tol) {
        return Math.abs(c.r * 255 - r) <= tol && Math.abs(c.g * 255 - g) <= tol && Math.abs(c.b * 255 - b) <= tol
    }
    function countNear(image, x0, y0, w, h, r, g, b, tol) {
        let n = 0
        for (let y = y0; y < y0 + h; ++y)
            for (let x = x0; x < x0 + w; ++x)
                if (near(image.pixel(x, y), r, g, b, tol))
                    ++n
        return n
    }

    function test_device_rows() {
        openWith({ enabled: true, running: true, devices: phones }, { status: "allowed", reason: "allow_rule" }, {})
        const connected = child("deviceRow_p1")
        const away = child("deviceRow_p4")
        reveal(connected)
        // Theme.success over the card's surface at 45 %, and Theme.border.
        const green = [0.45 * 0x3d + 0.55 * 0x14, 0.45 * 0xdc + 0.55 * 0x1a, 0.45 * 0x84 + 0.55 * 0x22]
        const image = grabImage(win.contentItem)
        for (const [row, connectedRow] of [[connected, true], [away, false]]) {
            const origin = row.mapToItem(win.contentItem, 0, 0)
            const top = image.pixel(Math.round(origin.x + row.width / 2), Math.round(origin.y))
            if (connectedRow)
                verify(near(top, green[0], green[1], green[2], 10), "green border: " + top)
            else
                verify(near(top, 0x2a, 0x34, 0x41, 10), "muted border: " + top)
            const icon = child("deviceIcon", row)
            const at = icon.mapToItem(win.contentItem, 0, 0)
            const successPixels = countNear(image, Math.round(at.x), Math.round(at.y), 26, 26, 0x3d, 0xdc, 0x84, 40)
            const mutedPixels = countNear(image, Math.round(at.x), Math.round(at.y), 26, 26, 0x8b, 0x97, 0xa5, 40)
            if (connectedRow) {
                verify(successPixels > 20, "green icon: " + successPixels)
                compare(mutedPixels, 0)
            } else {
                verify(mutedPixels > 20, "muted icon: " + mutedPixels)
                compare(successPixels, 0)
            }
        }
        // The long name stops before "Remove".
        const longRow = child("deviceRow_p3")
        const name = child("deviceName", longRow)
        const remove = child("deviceRemove", longRow)
        verify(name.mapToItem(longRow, name.width, 0).x <= remove.mapToItem(longRow, 0, 0).x)
    }

    function test_qr_box() {
        openWith({ enabled: true, running: true, pairing: true, pairingCode: "012345", pairingSecondsLeft: 95,
                   addresses: ["192.168.1.20"], pairingQr: qrSvg }, { status: "allowed", reason: "firewall_off" }, {})
        const qr = child("pairQr")
        tryCompare(qr, "status", Image.Ready)
        const box = child("qrBox")
        reveal(box)
        const image = grabImage(win.contentItem)
        const o = box.mapToItem(win.contentItem, 0, 0)
        // The white margin, a dark finder square at module 2..9 of 25.
        verify(near(image.pixel(o.x + 4, o.y + 118), 255, 255, 255, 2), "white margin " + image.pixel(o.x + 4, o.y + 118))
        const module = 220 / 25
        verify(near(image.pixel(Math.round(o.x + 8 + module * 5), Math.round(o.y + 8 + module * 5)), 0, 0, 0, 2), "dark finder")
    }

    // The whole column, every card as laid out.
    function shotColumn(name) {
        const s = shots.save(child("pageColumn"), name)
        tryVerify(() => s.done)
        verify(s.ok, name)
    }

    function test_grabs() {
        openWith(null, null, null)
        shotColumn("phonepage-nothing")
        openWith({ enabled: false }, { status: "checking" }, { state: "waiting", phone: "Mara" })
        shotColumn("phonepage-deck-off")
        openWith({ enabled: true, running: true, connectedCount: 2, remoteState: "connected", remoteHost: "deck.korvel.gg",
                   devices: phones }, { status: "blocked", reason: "no_rule", message: "The firewall didn't accept the rule (code 5)." },
                 { state: "live", phone: "Mara's iPhone" })
        shotColumn("phonepage-paired")
        openWith({ enabled: true, running: true, remoteState: "replaced", pairing: true, pairingCode: "045025",
                   pairingSecondsLeft: 61, pairingRemote: true, addresses: ["192.168.1.20", "10.0.0.5"], pairingQr: qrSvg },
                 { status: "blocked", reason: "block_rule", busy: true }, {})
        shotColumn("phonepage-pairing")
        openWith({ enabled: true, running: false, error: "The address is protected", remoteState: "no_key",
                   pairingLocked: true }, { status: "unknown", reason: "unreadable" }, {})
        shotColumn("phonepage-failures")
    }
}
