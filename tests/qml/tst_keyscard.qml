import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "KeysCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: keysC } }
    Component { id: keysC; KeysCard {} }
    Component { id: doubleComp; KeysDouble {} }
    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeCard(values, props) {
        if (app.keys === null)
            app.keys = createTemporaryObject(doubleComp, testCase)
        app.seedOverlayValues(values || {})
        const host = createTemporaryObject(hostComp, testCase, props || {})
        verify(host && host.body)
        settle(host.body)
        return host.body
    }

    // The positioners lay the card out when the scene is next polished.
    function settle(card) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        card.Window.window.update()
        frameWait.waitForRendering(card)
    }
    function near(a, b) {
        return Math.abs(a - b) < 0.02
    }

    // The cap of a key in the part of the card that the layout shows.
    function cap(card, key) {
        const where = card.minimal ? findChild(card, "strip") : findChild(card, "body")
        const c = findChild(where, "cap:" + key)
        verify(c, key)
        return c
    }
    function at(item, card) {
        const p = item.mapToItem(card, 0, 0)
        return [Math.round(p.x * 10) / 10, Math.round(p.y * 10) / 10]
    }
    function shapePath(card, name) {
        const shape = findChild(card, "mouse").children[0]
        for (let i = 0; i < shape.data.length; ++i) {
            if (shape.data[i].objectName === name)
                return shape.data[i]
        }
        fail("no path " + name)
    }

    function test_size_data() {
        return [
            { tag: "compact", layout: "compact", mouse: true, kps: true, size: [276, 260] },
            { tag: "compact no kps", layout: "compact", mouse: true, kps: false, size: [276, 260] },
            { tag: "compact no mouse", layout: "compact", mouse: false, kps: true, size: [196, 260] },
            { tag: "full", layout: "full", mouse: true, kps: true, size: [458.8, 310] },
            { tag: "full no kps", layout: "full", mouse: true, kps: false, size: [458.8, 310] },
            { tag: "full no mouse", layout: "full", mouse: false, kps: false, size: [307.6, 310] },
            { tag: "minimal", layout: "minimal", mouse: true, kps: true, size: [371, 46], label: true },
            { tag: "minimal no kps", layout: "minimal", mouse: true, kps: false, size: [367, 46] },
            { tag: "minimal no mouse", layout: "minimal", mouse: false, kps: true, size: [335, 46], label: true },
            { tag: "minimal bare", layout: "minimal", mouse: false, kps: false, size: [331, 46] },
            { tag: "unknown layout", layout: "qwerty", mouse: true, kps: true, size: [276, 260] },
        ]
    }
    function test_size(data) {
        const card = makeCard({ keys_layout: data.layout, keys_mouse: data.mouse, keys_kps: data.kps })
        // L: the key-rate label with its padding, in the font in use.
        const label = findChild(card, "stripRate")
        verify(label.implicitWidth > 8)
        const width = data.size[0] + (data.label ? label.implicitWidth : 0)
        tryVerify(function () { return Math.abs(card.implicitWidth - width) < 0.05 },
                  1000, card.implicitWidth + " for " + width)
        compare(card.implicitHeight, data.size[1])
        if (!card.minimal)
            compare(findChild(card, "caption").text, card.full ? "KB + MOUSE // LIVE" : "INPUT // LIVE")
        compare(findChild(card, "rate").visible, data.kps && !card.minimal)
        compare(label.visible, data.kps && card.minimal)
    }

    function test_compactKeys() {
        const card = makeCard()
        compare(card.layout, "compact")
        compare(at(findChild(card, "keysCol"), card), [16, 48])
        const widths = { W: 46, A: 46, S: 46, D: 46, Shift: 69, Ctrl: 69, Space: 164 }
        const xs = { W: 52, A: 0, S: 52, D: 104, Shift: 0, Ctrl: 75, Space: 0 }
        const col = findChild(card, "keysCol")
        for (const k in widths) {
            compare(cap(card, k).width, widths[k], k)
            compare(cap(card, k).height, 44, k)
            compare(cap(card, k).mapToItem(col, 0, 0).x, xs[k], k)
        }
        compare(col.width, 164)
        compare(col.height, 194)
        compare(at(findChild(card, "mouse"), card), [196, 142])
        compare(findChild(card, "mouse").width, 64)
        verify(!findChild(card, "sideButtons").visible)
        compare(findChild(card, "header").width, 244)
    }

    function test_fullKeys() {
        const card = makeCard({ keys_layout: "full" })
        const col = findChild(card, "keysCol")
        const rows = [
            [["1", 64.4, 46], ["2", 116.4, 46], ["3", 168.4, 46], ["4", 220.4, 46]],
            [["Tab", 0, 62], ["Q", 68, 46], ["W", 120, 46], ["E", 172, 46], ["R", 224, 46]],
            [["A", 73.6, 46], ["S", 125.6, 46], ["D", 177.6, 46], ["F", 229.6, 46]],
            [["Shift", 0, 129], ["C", 135, 46]],
            [["Ctrl", 0, 62], ["Space", 68, 202]],
        ]
        for (let r = 0; r < rows.length; ++r) {
            for (const [k, x, w] of rows[r]) {
                const c = cap(card, k)
                const p = c.mapToItem(col, 0, 0)
                compare(Math.round(p.x * 10) / 10, x, k)
                compare(p.y, r * 50, k)
                compare(c.width, w, k)
            }
        }
        compare(Math.round(col.width * 10) / 10, 275.6)
        compare(col.height, 244)
        compare(at(cap(card, "M5"), card), [307.6, 191])
        compare(at(cap(card, "M4"), card), [307.6, 231])
        compare(cap(card, "M5").width, 44)
        compare(cap(card, "M5").height, 32)
        compare(at(findChild(card, "mouse"), card), [359.6, 162])
        compare(Math.round(findChild(card, "mouse").width * 10) / 10, 83.2)
        compare(findChild(card, "mouse").height, 130)
    }

    function test_minimalStrip() {
        const card = makeCard({ keys_layout: "minimal" })
        const widths = { W: 28, A: 28, S: 28, D: 28, Shift: 46, Ctrl: 40, Space: 56 }
        for (const k in widths) {
            compare(cap(card, k).width, widths[k], k)
            compare(cap(card, k).height, 28, k)
        }
        const strip = findChild(card, "strip")
        const space = cap(card, "Space")
        const left = findChild(card, "pill:LMB")
        // Divider and spacers: 14 px on either side of the divider.
        compare(left.mapToItem(strip, 0, 0).x - (space.mapToItem(strip, 0, 0).x + space.width), 14 + 1 + 14)
        compare(left.width, 14)
        compare(left.height, 22)
        verify(!findChild(card, "body").visible)
        verify(findChild(card, "stripLine").visible)
        compare(findChild(card, "stripLine").x, 22)
        compare(findChild(card, "stripLine").width, card.width - 44)
    }

    function test_labels_data() {
        return [
            { tag: "compact W", layout: "compact", key: "W", text: "W", px: 18, spacing: 0 },
            { tag: "compact Shift", layout: "compact", key: "Shift", text: "SHIFT", px: 11, spacing: 1.2 },
            { tag: "full digit", layout: "full", key: "3", text: "3", px: 18, spacing: 0 },
            { tag: "full Tab", layout: "full", key: "Tab", text: "TAB", px: 11, spacing: 1.2 },
            { tag: "full M5", layout: "full", key: "M5", text: "M5", px: 8, spacing: 1.2 },
            { tag: "full M4", layout: "full", key: "M4", text: "M4", px: 8, spacing: 1.2 },
            { tag: "minimal A", layout: "minimal", key: "A", text: "A", px: 11, spacing: 0 },
            { tag: "minimal Space", layout: "minimal", key: "Space", text: "SPACE", px: 7, spacing: 1.2 },
        ]
    }
    function test_labels(data) {
        const card = makeCard({ keys_layout: data.layout })
        const label = findChild(cap(card, data.key), "label")
        compare(label.text, data.text)
        compare(label.font.pixelSize, data.px)
        verify(near(label.font.letterSpacing, data.spacing), label.font.letterSpacing)
        verify(label.font.bold)
        compare(label.font.family, "Bahnschrift")
    }

    function test_mouseSetting_data() {
        return [
            { tag: "true", v: true, shown: true },
            { tag: "\"true\"", v: "true", shown: true },
            { tag: "missing", v: undefined, shown: true },
            { tag: "\"false\"", v: "false", shown: false },
            { tag: "false", v: false, shown: false },
            { tag: "\"1\"", v: "1", shown: false },
            { tag: "1", v: 1, shown: false },
            { tag: "\"TRUE\"", v: "TRUE", shown: false },
        ]
    }
    function test_mouseSetting(data) {
        const card = makeCard(data.v === undefined ? {} : { keys_mouse: data.v })
        compare(card.showMouse, data.shown)
        compare(findChild(card, "mouseBox").visible, data.shown)
        tryCompare(card, "implicitWidth", data.shown ? 276 : 196)
        app.setOverlayValue("keys_layout", "minimal")
        compare(findChild(card, "pill:LMB").visible, data.shown)
        compare(findChild(card, "pill:RMB").visible, data.shown)
    }

    function test_rate_data() {
        return [
            { tag: "0", kps: 0, text: "00", lit: 0 },
            { tag: "7", kps: 7, text: "07", lit: 7 },
            { tag: "8", kps: 8, text: "08", lit: 8 },
            { tag: "12", kps: 12, text: "12", lit: 8 },
            { tag: "123", kps: 123, text: "123", lit: 8 },
        ]
    }
    function test_rate(data) {
        const card = makeCard()
        app.keys.kps = data.kps
        compare(findChild(card, "figure").text, data.text)
        const bars = findChild(card, "bars")
        let lit = 0
        for (let i = 0; i < 8; ++i) {
            const bar = bars.children[i]
            compare(bar.height, 6 + i)
            if (Qt.colorEqual(bar.color, Theme.accent))
                ++lit
            else
                verify(Qt.colorEqual(bar.color, Qt.rgba(1, 1, 1, 0.14)), "bar " + i)
        }
        compare(lit, data.lit)
        app.setOverlayValue("keys_layout", "minimal")
        compare(findChild(card, "stripRate").text, data.text + " KPS")
    }

    function test_heldCap() {
        const card = makeCard()
        const w = cap(card, "W")
        const face = findChild(w, "face")
        const label = findChild(w, "label")
        compare(face.y, 0)
        verify(w.children[0].visible)
        compare(w.children[1].opacity, 0)
        app.keys.pressed = { W: true, Shift: true }
        verify(w.on)
        compare(face.y, 3)
        verify(!w.children[0].visible)
        compare(w.children[1].opacity, 0.18)
        compare(w.children[2].opacity, 0.45)
        verify(Qt.colorEqual(label.color, card.onAccent))
        verify(cap(card, "Shift").on)
        verify(!cap(card, "A").on)
        app.keys.pressed = {}
        compare(face.y, 0)
        verify(Math.abs(label.color.a - 0.88) < 0.01 && label.color.r === 1 && label.color.b === 1, String(label.color))
    }

    function test_onAccent_data() {
        return [
            { tag: "default", accent: "#e954b5", text: "#ffffff" },
            { tag: "light", accent: "#ffe680", text: "#12060d" },
            { tag: "just above", accent: "#8d8d8d", text: "#12060d" },
            { tag: "just below", accent: "#8c8c8c", text: "#ffffff" },
        ]
    }
    function test_onAccent(data) {
        Theme.accent = data.accent
        const card = makeCard()
        verify(Qt.colorEqual(card.onAccent, data.text), card.onAccent)
        verify(Qt.colorEqual(findChild(card, "tagLabel").color, data.text))
    }

    function test_sideButtons_data() {
        return [
            { tag: "full", layout: "full", mouse: true, shown: true },
            { tag: "full no mouse", layout: "full", mouse: false, shown: false },
            { tag: "compact", layout: "compact", mouse: true, shown: false },
        ]
    }
    function test_sideButtons(data) {
        const card = makeCard({ keys_layout: data.layout, keys_mouse: data.mouse })
        app.keys.pressed = { M4: true, M5: true }
        const side = findChild(card, "sideButtons")
        compare(side.visible && findChild(card, "mouseBox").visible, data.shown)
        verify(findChild(side, "cap:M4").on)
    }

    function test_wheel_data() {
        return [
            { tag: "MMB", down: { MMB: true }, lit: ["wheel"] },
            { tag: "WheelUp", down: { WheelUp: true }, lit: ["wheel", "up"] },
            { tag: "WheelDown", down: { WheelDown: true }, lit: ["wheel", "down"] },
            { tag: "LMB", down: { LMB: true }, lit: ["left"] },
            { tag: "RMB", down: { RMB: true }, lit: ["right"] },
            { tag: "none", down: {}, lit: [] },
        ]
    }
    function test_wheel(data) {
        const card = makeCard({ keys_layout: "full" })
        app.keys.pressed = data.down
        const idle = { left: Qt.rgba(1, 1, 1, 0.05), right: Qt.rgba(1, 1, 1, 0.05), wheel: Qt.rgba(1, 1, 1, 0.40),
                       up: Qt.rgba(1, 1, 1, 0.24), down: Qt.rgba(1, 1, 1, 0.24) }
        for (const name in idle) {
            const fill = shapePath(card, name).fillColor
            if (data.lit.indexOf(name) >= 0)
                verify(Qt.colorEqual(fill, Theme.accent), name)
            else
                verify(Qt.colorEqual(fill, idle[name]), name + " " + fill)
        }
    }

    function test_typing_data() {
        return [{ tag: "compact", layout: "compact" }, { tag: "minimal", layout: "minimal" }]
    }
    function test_typing(data) {
        const card = makeCard({ keys_layout: data.layout })
        const chat = findChild(card, "chat")
        verify(!chat.visible)
        app.keys.typing = true
        verify(card.typing)
        verify(chat.visible)
        compare(chat.text, "CHAT")
        compare(chat.font.pixelSize, 14)
        compare(chat.font.letterSpacing, 3)
        compare(findChild(card, "plate").opacity, 1)
        if (card.minimal) {
            compare(findChild(card, "strip").opacity, 0.3)
        } else {
            const body = findChild(card, "body")
            // Fades over 140 ms.
            verify(body.opacity > 0.3)
            tryCompare(body, "opacity", 0.3, 1000)
            app.keys.typing = false
            verify(body.opacity < 1)
            tryCompare(body, "opacity", 1, 1000)
        }
        app.keys.typing = false
        verify(!chat.visible)
    }

    function test_chatHide_data() {
        return [
            { tag: "missing", values: {}, hide: true },
            { tag: "\"false\"", values: { keys_chat_hide: "false" }, hide: false },
            { tag: "\"true\"", values: { keys_chat_hide: "true" }, hide: true },
            { tag: "0", values: { keys_chat_hide: 0 }, hide: false },
        ]
    }
    function test_chatHide(data) {
        app.keys = createTemporaryObject(doubleComp, testCase, { chatHide: !data.hide })
        makeCard(data.values)
        compare(app.keys.chatHide, data.hide)
        // Any writer's change of a key of the card reloads it.
        app.keys.chatHide = !data.hide
        app.setOverlayValue("mic_on", true)
        compare(app.keys.chatHide, !data.hide)
        app.setOverlayValue("keys_x", 0.5)
        compare(app.keys.chatHide, data.hide)
        app.setOverlayValue("keys_chat_hide", !data.hide)
        compare(app.keys.chatHide, !data.hide)
    }

    function test_settingsReload() {
        const card = makeCard()
        compare(card.implicitWidth, 276)
        app.setOverlayValue("keys_layout", "full")
        tryVerify(function () { return near(card.implicitWidth, 458.8) }, 1000, String(card.implicitWidth))
        app.setOverlayValue("keys_mouse", false)
        tryVerify(function () { return near(card.implicitWidth, 307.6) }, 1000, String(card.implicitWidth))
        // Another card's keys leave it alone.
        app.seedOverlayValues({ keys_layout: "minimal" })
        app.setOverlayValue("aim_on", true)
        compare(card.layout, "full")
    }

    function test_noMonitor() {
        app.seedOverlayValues({ keys_chat_hide: false })
        const host = createTemporaryObject(hostComp, testCase, { active: true })
        const card = host.body
        verify(card)
        compare(card.keys, null)
        compare(card.down, {})
        verify(!card.typing)
        compare(findChild(card, "figure").text, "00")
        verify(!cap(card, "W").on)
        compare(app.useCalls.length, 0)
    }

    function test_users() {
        const keys = createTemporaryObject(doubleComp, testCase)
        app.keys = keys
        // Shown from the start: one user at completion.
        const one = createTemporaryObject(hostComp, testCase, { active: true })
        verify(keys.enabled)
        compare(app.useCalls.length, 1)
        const two = createTemporaryObject(hostComp, testCase, { active: false })
        // A hidden card registers nothing at completion.
        compare(app.useCalls.length, 1)
        two.active = true
        one.active = false
        verify(keys.enabled)
        two.active = false
        verify(!keys.enabled)
        two.active = true
        verify(keys.enabled)
        two.destroy()
        tryVerify(function () { return !keys.enabled })
        const last = app.useCalls[app.useCalls.length - 1]
        compare(last[0], keys)
        compare(last[2], false)
    }

    // The product's card set holds the keys and the aim card under their
    // ids; shown, both are users of the monitor.
    function test_inTheCardSet() {
        app.keys = createTemporaryObject(doubleComp, testCase)
        app.seedOverlayValues({ keys_on: true, aim_on: true })
        const set = createTemporaryObject(setComp, testCase)
        const rows = set.cardList.filter(function (r) { return r.card.cardId === "keys" || r.card.cardId === "aim" })
        compare(rows.map(function (r) { return r.name }), ["Keys", "Aim (spray)"])
        const keys = rows[0].card.body
        const aim = rows[1].card.body
        compare(keys.u, 46)
        compare(keys.frameRadius, 4)
        verify(keys.active)
        compare(aim.implicitWidth, 404)
        compare(aim.frameRadius, 4)
        verify(aim.active)
        verify(app.keys.enabled)
        const entry = app.sourceUsers.find(function (e) { return e.target === app.keys })
        compare(entry.users.length, 2)
        app.setOverlayValue("keys_on", false)
        compare(entry.users.length, 1)
        app.setOverlayValue("aim_on", false)
        verify(!app.keys.enabled)
    }

    // Viewers only: hidden on the game and no user there, while the copy in
    // a set that takes no input keeps the monitor running.
    function test_viewersOnly() {
        app.keys = createTemporaryObject(doubleComp, testCase)
        app.seedOverlayValues({ keys_on: true, keys_viewers: true })
        const screen = createTemporaryObject(setComp, testCase)
        const mirror = createTemporaryObject(setComp, testCase, { interactive: false })
        function keysBody(set) {
            return set.cardList.filter(function (r) { return r.card.cardId === "keys" })[0].card.body
        }
        verify(!keysBody(screen).active)
        verify(keysBody(mirror).active)
        const entry = app.sourceUsers.find(function (e) { return e.target === app.keys })
        compare(entry.users, [keysBody(mirror)])
        verify(app.keys.enabled)
    }
}
