import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "LinkCard"
    when: windowShown
    width: 640
    height: 520
    visible: true

    Component { id: hostComp; CardHost { content: cardC } }
    Component { id: cardC; LinkCard {} }
    Component { id: linkComp; LinkRoomDouble {} }
    Component { id: frameComp; OverlayCard { cardId: "link"; content: cardC; defaultX: 0.5; defaultY: 0 } }
    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: bareComp; QtObject { property bool active: true } }

    property var link: null

    function init() {
        app.reset()
        link = null
    }

    // A friend record of the Link with its fields at their defaults.
    function friend(over) {
        const f = {
            peer: "p1", name: "Ada", status: "watching", controller: false, wantsController: false,
            stage: false, latency: -1, avatar: "", color: "#4dabf7", mic: false, staff: false,
            starred: false, canStar: false, camBlocked: false, micMuted: false, speaking: false, quality: "720p",
        }
        return Object.assign(f, over || {})
    }

    function makeCard(linkProps, hostProps) {
        if (linkProps !== null) {
            link = createTemporaryObject(linkComp, testCase, linkProps || {})
            app.link = link
        }
        const host = createTemporaryObject(hostComp, testCase, hostProps || {})
        verify(host && host.body)
        return host.body
    }

    function child(card, name) {
        const c = findChild(card, name)
        verify(c, name)
        return c
    }

    function rows(card) {
        const out = []
        const rep = child(card, "friendRows")
        for (let i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i))
        return out
    }

    function sameColour(a, b) {
        return Qt.colorEqual(a, b)
    }

    // ------------------------------------------------------------------
    // The card

    function test_off_data() {
        return [
            { tag: "no Link", link: null },
            { tag: "Link off", link: { active: false, state: "off" } },
            { tag: "Link without the room's members", bare: true },
        ]
    }
    function test_off(data) {
        if (data.bare)
            app.link = createTemporaryObject(bareComp, testCase, { active: false })
        const card = makeCard(data.bare ? null : data.link)
        compare(card.implicitWidth, 0)
        compare(card.implicitHeight, 0)
        compare(card.visible, false)
        compare(card.linkOn, false)
        verify(!("active" in card), "the frame would bind a property named active")
    }

    function test_frame_reports_no_rectangle_while_off() {
        link = createTemporaryObject(linkComp, testCase, { active: false })
        app.link = link
        const frame = createTemporaryObject(frameComp, testCase, { area: testCase })
        verify(frame.body)
        compare(frame.width, 0)
        verify(!("card:link" in app.inputRects))
        link.active = true
        link.state = "ready"
        tryVerify(function () { return frame.width > 0 })
        verify("card:link" in app.inputRects)
        link.active = false
        tryCompare(frame, "width", 0)
        verify(!("card:link" in app.inputRects))
    }

    function test_room_status_data() {
        return [
            { tag: "connecting", state: "connecting", friends: [], text: "Connecting…", dot: "#d29922", hint: false },
            { tag: "ready, empty", state: "ready", friends: [], text: "Waiting for friends", dot: "#3fb950", hint: true },
            { tag: "one friend", state: "ready", friends: [{}], text: "1 watching", dot: "#3fb950", hint: false },
            { tag: "a Stage viewer", state: "ready", friends: [{ stage: true }], text: "1 watching", dot: "#3fb950",
              hint: false },
            { tag: "staff", state: "ready", friends: [{ staff: true, canStar: false }], text: "1 watching",
              dot: "#3fb950", hint: false },
            { tag: "three", state: "ready", friends: [{ peer: "a" }, { peer: "b", stage: true }, { peer: "c", staff: true }],
              text: "3 watching", dot: "#3fb950", hint: false },
            { tag: "reconnecting with friends listed", state: "connecting", friends: [{}], text: "Connecting…",
              dot: "#d29922", hint: false },
        ]
    }
    function test_room_status(data) {
        const card = makeCard({ active: true, state: data.state,
                                friends: data.friends.map(function (f) { return friend(f) }) })
        compare(card.visible, true)
        compare(child(card, "roomStatus").text, data.text)
        verify(sameColour(child(card, "dotCore").color, data.dot))
        compare(child(card, "inviteHint").visible, data.hint)
        compare(card.implicitWidth, 400)
        compare(rows(card).length, data.friends.length)
    }

    function test_request_band() {
        const card = makeCard({ active: true, state: "ready",
                                friends: [friend({ peer: "a1", name: "Bo" }), friend({ peer: "b2", name: "Cy" })] })
        const panel = child(card, "panel")
        verify(sameColour(panel.border.color, Qt.rgba(1, 1, 1, 0.09)))
        compare(child(card, "requestBand").visible, false)

        // Two ask: the first in the Link's order (the smaller id) is named
        // and served.
        link.friends = [friend({ peer: "a1", name: "<b>Bo</b>", wantsController: true }),
                        friend({ peer: "b2", name: "Cy", wantsController: true })]
        compare(child(card, "requestBand").visible, true)
        const text = child(card, "requestText")
        compare(text.text, "<b>Bo</b> wants the controller")
        compare(text.textFormat, Text.PlainText)
        compare(child(card, "giveLabel").text, "Give controller · Ctrl+Shift+G")
        compare(child(card, "takeBackHint").visible, false)
        // The border turns amber over 200 ms.
        verify(!sameColour(panel.border.color, Qt.rgba(1, 0.78, 0.34, 0.55)), "changed at once")
        tryVerify(function () { return sameColour(panel.border.color, Qt.rgba(1, 0.78, 0.34, 0.55)) }, 2000)

        mouseClick(child(card, "giveButton"))
        compare(link.calls, [["giveController", "a1"]])

        // A holder and a requester: hand over, no take-back hint.
        link.friends = [friend({ peer: "a1", name: "Bo", controller: true }),
                        friend({ peer: "b2", name: "Cy", wantsController: true })]
        compare(child(card, "requestText").text, "Cy wants the controller")
        compare(child(card, "giveLabel").text, "Hand over · Ctrl+Shift+G")
        compare(child(card, "takeBackHint").visible, false)

        // The holder alone: the take-back hint takes everything back.
        link.friends = [friend({ peer: "a1", name: "Bo", controller: true }), friend({ peer: "b2", name: "Cy" })]
        compare(child(card, "requestBand").visible, false)
        const hint = child(card, "takeBackHint")
        compare(hint.visible, true)
        compare(hint.text, "Take back: Ctrl+Shift+U")
        link.calls = []
        mouseClick(hint)
        compare(link.calls, [["takeController"]])
    }

    function test_calls_without_target() {
        const card = makeCard({ active: true, state: "ready", friends: [friend()] })
        card.giveToRequester()
        card.takeBack()
        compare(link.calls, [])
    }

    function test_view_band_data() {
        return [{ tag: "full", mini: false }, { tag: "collapsed", mini: true }]
    }
    function test_view_band(data) {
        const card = makeCard({ active: true, state: "ready", friends: [friend()] })
        card.mini = data.mini
        compare(child(card, "viewBand").visible, false)
        link.viewRequest = true
        compare(child(card, "viewBand").visible, true)
        compare(child(card, "viewText").text, "DASMIN team asks to watch this stream")
        mouseClick(child(card, "allowButton"))
        mouseClick(child(card, "declineButton"))
        compare(link.calls, [["answerViewRequest", true], ["answerViewRequest", false]])
        link.viewRequest = false
        compare(child(card, "viewBand").visible, false)
    }

    function test_collapse() {
        const card = makeCard({ active: true, state: "ready",
                                friends: [friend({ peer: "a", wantsController: true, name: "Bo" }), friend({ peer: "b" })],
                                viewRequest: true })
        const button = child(card, "collapseButton")
        compare(button.Accessible.name, "Collapse Link card")
        compare(button.Accessible.role, Accessible.Button)
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'toggleMini' }", testCase)
        spy.target = card
        mouseClick(button)
        compare(spy.count, 1)
        compare(card.mini, false, "the card never sets its own form")

        const lines = child(card, "viewText").lineCount
        card.mini = true
        compare(button.Accessible.name, "Expand Link card")
        compare(card.implicitWidth, child(card, "header").implicitWidth + 24)
        verify(card.implicitWidth < 400)
        compare(rows(card).length, 0)
        compare(child(card, "requestBand").visible, true)
        compare(child(card, "viewBand").visible, true)
        verify(child(card, "viewText").lineCount > lines, "the band breaks into more lines")
        card.mini = false
        compare(card.implicitWidth, 400)
        compare(rows(card).length, 2)
    }

    function test_every_copy_follows_link_mini() {
        link = createTemporaryObject(linkComp, testCase, { active: true, state: "ready" })
        app.link = link
        const onGame = createTemporaryObject(setComp, testCase)
        const copy = createTemporaryObject(setComp, testCase, { interactive: false })
        const cards = [onGame, copy].map(function (set) {
            return set.cardList.find(function (r) { return r.name === "Friends (Link)" }).card.body
        })
        verify(cards[0] && cards[1])
        verify(cards[0] !== cards[1])
        compare(cards[0].mini, false)
        mouseClick(child(cards[0], "collapseButton"))
        compare(cards[0].mini, true)
        compare(cards[1].mini, true)
        mouseClick(child(cards[0], "collapseButton"))
        compare(cards[0].mini, false)
        compare(cards[1].mini, false)
    }

    function test_avatar_color_data() {
        return [
            { tag: "abc", name: "abc", colour: "#fb923c" },
            { tag: "empty", name: "", colour: "#00a7ff" },
            // Past 2^32: the hash wraps as an unsigned 32-bit number.
            { tag: "long", name: "Friend of a friend", colour: "#fb923c" },
            { tag: "non-ASCII", name: "Zoë", colour: "#a78bfa" },
        ]
    }
    function test_avatar_color(data) {
        const card = makeCard({ active: true, state: "ready" })
        const expected = data.colour
        compare(card.avatarColor(data.name), expected)
    }

    // ------------------------------------------------------------------
    // The friend row

    function rowOf(over, linkOver) {
        const card = makeCard(Object.assign({ active: true, state: "ready", friends: [friend(over)] }, linkOver || {}))
        const r = rows(card)
        compare(r.length, 1)
        return r[0]
    }

    function test_row_identity_data() {
        return [
            { tag: "initial upper-cased", f: { name: "ada" }, initial: "A", name: "ada" },
            { tag: "no name", f: { name: "" }, initial: "?", name: "" },
            { tag: "markup stays text", f: { name: "<b>x</b>" }, initial: "<", name: "<b>x</b>" },
            { tag: "colour of the record", f: { color: "#34d399" }, tile: "#34d399" },
            { tag: "colour from the name", f: { name: "abc", color: "" }, tile: "#fb923c" },
            { tag: "picture from the Link", f: { avatar: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP438AARwzEcQB+ohfxXaFgBQAAAABJRU5ErkJggg==" }, picture: true },
            { tag: "picture address from elsewhere", f: { avatar: "https://example.net/a.png" }, picture: false },
            { tag: "staff", f: { name: "Mo", staff: true }, name: "DASMIN team", nameColour: "#c4b5fd" },
        ]
    }
    function test_row_identity(data) {
        const row = rowOf(data.f)
        const name = child(row, "name")
        compare(name.textFormat, Text.PlainText)
        if (data.name !== undefined)
            compare(name.text, data.name)
        if (data.nameColour)
            verify(sameColour(name.color, data.nameColour))
        if (data.initial !== undefined) {
            compare(child(row, "initial").text, data.initial)
            compare(child(row, "initial").textFormat, Text.PlainText)
        }
        if (data.tile)
            verify(sameColour(child(row, "tile").color, data.tile))
        if (data.picture !== undefined) {
            compare(child(row, "picture").visible, data.picture)
            compare(child(row, "initial").visible, !data.picture)
            compare(String(child(row, "picture").source) !== "", data.picture)
        }
    }

    function test_status_chip_data() {
        return [
            { tag: "joining", f: { status: "connecting" }, text: "Joining…" },
            { tag: "watching", f: {}, text: "Watching" },
            { tag: "latency 0", f: { latency: 0 }, text: "0 ms" },
            { tag: "latency 42", f: { latency: 42 }, text: "42 ms" },
            { tag: "asking", f: { wantsController: true, latency: 30 }, text: "Wants to play", fg: "#ffc857" },
            { tag: "asking while talking", f: { wantsController: true, speaking: true }, text: "Wants to play",
              fg: "#ffc857" },
            { tag: "playing", f: { controller: true }, text: "Playing", fg: "#062312", fill: "#3fb950" },
            { tag: "playing while talking", f: { controller: true, speaking: true }, text: "Playing" },
        ]
    }
    function test_status_chip(data) {
        const row = rowOf(data.f)
        const chip = child(row, "statusChip")
        compare(chip.visible, true)
        compare(child(row, "wave").visible, false)
        compare(child(row, "chipText").text, data.text)
        if (data.fg)
            verify(sameColour(child(row, "chipText").color, data.fg))
        if (data.fill)
            verify(sameColour(chip.color, data.fill))
        verify(chip.width <= 92)
    }

    function test_badges() {
        const direct = rowOf({})
        verify(String(child(direct, "connIcon").source).endsWith("res/icons/menu/p2p.svg"))
        compare(child(direct, "connIcon").status, Image.Ready)
        const stage = rowOf({ stage: true })
        verify(String(child(stage, "connIcon").source).endsWith("res/icons/menu/stage.svg"))
        compare(child(stage, "connIcon").status, Image.Ready)
        verify(sameColour(child(stage, "connBadge").color, Qt.rgba(0.49, 0.36, 1, 0.3)))
    }

    function test_talking() {
        const row = rowOf({ speaking: true, mic: true })
        compare(child(row, "ring").visible, true)
        tryCompare(child(row, "glow"), "opacity", 0.28)
        const tile = child(row, "tile")
        compare(tile.border.width, 2)
        verify(sameColour(tile.border.color, "#00a7ff"))
        verify(sameColour(child(row, "name").color, "#5cc8ff"))
        compare(child(row, "wave").visible, true)
        compare(child(row, "statusChip").visible, false)

        // The wave takes one level per tick, newest on the right.
        link.levels = { p1: 0.5 }
        link.levels = { p1: 1 }
        compare(row.wave.length, 18)
        compare(row.wave[17], 1)
        compare(row.wave[16], 0.5)
        compare(row.wave[15], 0)
        // Bar i shows entry i: 2 + 20 v tall, newest on the right, older
        // ones fainter.
        const wave = child(row, "wave")
        const bars = Array.prototype.filter.call(wave.children, function (c) { return c.objectName === "bar" })
        compare(bars.length, 18)
        tryCompare(bars[17], "height", 22)
        tryCompare(bars[16], "height", 12)
        tryCompare(bars[0], "height", 2)
        compare(bars[17].x, 51)
        verify(bars[0].opacity < bars[17].opacity)
        compare(bars[17].opacity, 1)
        link.levels = ({})
        compare(row.wave[17], 0)
    }

    function test_holder() {
        const row = rowOf({ controller: true, speaking: true })
        compare(row.height, 38)
        compare(child(row, "holderHighlight").visible, true)
        compare(child(row, "holderBadge").visible, true)
        compare(child(row, "chipPad").visible, true)
        compare(child(row, "name").font.weight, Font.Bold)
        compare(child(row, "wave").visible, false, "the holder never shows the wave")
        const pill = child(row, "takeBackPill")
        compare(pill.visible, true)
        mouseClick(pill)
        compare(link.calls, [["takeControllerFrom", "p1"]])
        const plain = rowOf({})
        compare(plain.height, 26)
        verify(sameColour(child(plain, "name").color, "white"))
    }

    function test_toggles() {
        const row = rowOf({ peer: "p1" }, { cams: {} })
        const cam = child(row, "camToggle")
        const mic = child(row, "micToggle")
        compare(cam.visible, false)
        compare(mic.visible, false)
        link.cams = { p1: 3 }
        compare(cam.visible, true)
        compare(child(cam, "strike").visible, false)
        mouseClick(cam)
        compare(link.calls, [["setCamBlocked", "p1", true]])
        link.cams = {}
        compare(cam.visible, false)
    }

    function test_toggle_states_data() {
        return [
            { tag: "cam blocked", f: { camBlocked: true }, cam: true, camStrike: true, mic: false },
            { tag: "mic on", f: { mic: true }, cam: false, mic: true, micStrike: false },
            { tag: "mic muted", f: { micMuted: true }, cam: false, mic: true, micStrike: true },
        ]
    }
    function test_toggle_states(data) {
        const row = rowOf(data.f)
        const cam = child(row, "camToggle")
        const mic = child(row, "micToggle")
        compare(cam.visible, data.cam)
        compare(mic.visible, data.mic)
        if (data.camStrike !== undefined) {
            compare(child(cam, "strike").visible, data.camStrike)
            mouseClick(cam)
            compare(link.calls, [["setCamBlocked", "p1", false]])
        }
        if (data.micStrike !== undefined) {
            compare(child(mic, "strike").visible, data.micStrike)
            mouseClick(mic)
            compare(link.calls, [["setMicMuted", "p1", !data.micStrike]])
        }
    }

    function popups(row) {
        const avatar = child(row, "avatar")
        const out = []
        for (let i = 0; i < avatar.children.length; ++i) {
            if (avatar.children[i].objectName === "popup")
                out.push(avatar.children[i])
        }
        return out
    }

    function test_reaction_popups_data() {
        return [
            { tag: "one", count: 1, made: 1 },
            { tag: "seven", count: 7, made: 3 },
        ]
    }
    function test_reaction_popups(data) {
        const row = rowOf({ name: "Ada" })
        link.reaction("Ada", "#4dabf7", "rock", data.count)
        const made = popups(row)
        compare(made.length, data.made)
        compare(made.map(function (p) { return p.delay }), [0, 140, 280].slice(0, data.made))
        for (const p of made) {
            verify(String(p.source).endsWith("res/react/rock.svg"))
            verify(p.drift >= 10 && p.drift < 36)
        }
        // Another name changes nothing.
        link.reaction("Bea", "#4dabf7", "heart", 3)
        compare(popups(row).length, data.made)
        // A pop-up lives its delay and a second, then is gone.
        tryVerify(function () { return popups(row).length === 0 }, 5000)
    }

    function test_star_data() {
        return [
            { tag: "can star", f: { canStar: true }, hover: true, glyph: "☆" },
            { tag: "cannot star", f: { canStar: false }, hover: false },
            { tag: "staff", f: { staff: true, canStar: false }, hover: false },
            { tag: "starred", f: { canStar: true, starred: true }, hover: true, always: true, glyph: "★" },
        ]
    }
    function test_star(data) {
        const row = rowOf(data.f)
        const star = child(row, "star")
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        tryCompare(star, "visible", !!data.always)
        mouseMove(child(row, "name"), 5, 5)
        tryCompare(star, "visible", data.hover)
        if (data.glyph)
            compare(star.text, data.glyph)
        if (data.always) {
            compare(star.style, Text.Raised)
            verify(sameColour(star.styleColor, "#7a5200"))
        }
        mouseClick(child(row, "starArea"))
        compare(link.calls, data.f.canStar ? [["setStarred", "p1", !data.f.starred]] : [])
    }

    function test_slots_keep_their_sizes() {
        const card = makeCard({ active: true, state: "ready", friends: [friend({ latency: 5 })] })
        const before = rows(card)[0]
        frameWait.waitForRendering(testCase)
        const slotX = child(before, "statusSlot").mapToItem(card, 0, 0).x
        const nameW = child(before, "name").width
        const height = card.implicitHeight
        link.friends = [friend({ latency: 5, speaking: true, mic: true, canStar: true, starred: true })]
        const after = rows(card)[0]
        frameWait.waitForRendering(testCase)
        compare(child(after, "statusSlot").mapToItem(card, 0, 0).x, slotX)
        compare(child(after, "name").width, nameW)
        compare(card.implicitWidth, 400)
        compare(card.implicitHeight, height)
        // Only the holder's name gives up room, to the take-back pill.
        link.friends = [friend({ controller: true })]
        const holder = rows(card)[0]
        frameWait.waitForRendering(testCase)
        verify(child(holder, "name").width < nameW)
        compare(child(holder, "statusSlot").width, 92)
    }

    function test_rows_rebuilt_only_when_the_list_differs() {
        const card = makeCard({ active: true, state: "ready", friends: [friend({ speaking: true, mic: true })] })
        const row = rows(card)[0]
        link.levels = { p1: 0.7 }
        // The Link hands out a fresh, equal list.
        link.friends = [friend({ speaking: true, mic: true })]
        verify(rows(card)[0] === row)
        compare(row.wave[17], 0.7)
        link.friends = [friend({ speaking: false, mic: true })]
        verify(rows(card)[0] !== row)
    }
}
