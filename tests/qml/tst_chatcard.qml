import QtQuick
import QtTest
import Korvel
import "cards"
import "chat_avatar_addresses.js" as AvatarAddresses

TestCase {
    id: testCase
    name: "ChatCard"
    when: windowShown
    width: 640
    height: 720
    visible: true

    Component { id: hostComp; CardHost { content: chatC } }
    Component { id: chatC; ChatCard {} }
    Component { id: chatDoubleC; ChatDouble {} }

    // A 64 x 64 PNG, as the Link sends its friends' pictures.
    readonly property string png: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAIAAAAlC+aJAAAAhUlEQVR42u3YsQ2AMAwEQM+X6RmAmjWgpoAmDsHRSR7gr/t3bK2VvgAAAAAAAAAAAAC43XnsT/d3wEv0QYz4Pn2uIaakTzTErPRZBoCO9CkGAAAAAAAAVaI+oHwbXWEPrLDIVtjE3ioAAACDAJ2NbVzRAAAAAAAAAAAAAAAAAAAAAJgDuADezAUSQCEYGgAAAABJRU5ErkJggg=="

    function init() {
        app.reset()
    }

    function msg(fields) {
        return Object.assign({ platform: "youtube", author: "Ann", color: "#e8edf2", text: "hello", badge: "" }, fields)
    }
    function many(n) {
        const list = []
        for (let i = 0; i < n; ++i)
            list.push(msg({ author: "Viewer " + i, text: "message number " + i }))
        return list
    }

    function makeCard(props, chatProps) {
        if (chatProps !== null)
            app.liveChat = createTemporaryObject(chatDoubleC, testCase, chatProps || {})
        const host = createTemporaryObject(hostComp, testCase, props || {})
        verify(host && host.body)
        return host.body
    }
    function list(card) {
        return findChild(card, "messageList")
    }
    // The rows that exist, by their index in the list.
    function rows(card) {
        const view = list(card)
        const out = []
        const items = view.contentItem.children
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (item.objectName === "chatRow")
                out[item.index] = item
        }
        return out
    }
    function row(card, index) {
        const view = list(card)
        view.forceLayout()
        const found = rows(card)[index]
        verify(found, "row " + index)
        return found
    }
    // The row's bottom in the list's own coordinates.
    function bottomInList(card, r) {
        return r.mapToItem(list(card), 0, r.height).y
    }

    function test_designSize() {
        const card = makeCard()
        compare(card.implicitWidth, 340)
        compare(card.implicitHeight, 420)
        compare(card.opacity, 0.95)
        verify(!("radius" in card))
        verify(!("frameRadius" in card))
    }

    // The text of a row: platform dot, the bold name in its colour with the
    // role marks, the message; markup in names and texts shown literally.
    function test_rowText_data() {
        const name = function (colour, inner) { return "<b><font color='" + colour + "'>" + inner + "</font></b>" }
        const red = "<font color='#ff4e45'>●</font> "
        const purple = "<font color='#a970ff'>●</font> "
        const blue = "<font color='#00a7ff'>●</font> "
        const wrench = " <img src='res/icons/badge-mod.svg' width='14' height='14'>"
        return [
            { tag: "youtube", m: { color: "#ffd43b" }, want: red + name("#ffd43b", "Ann") + "  hello" },
            { tag: "twitch", m: { platform: "twitch", color: "#4dabf7" }, want: purple + name("#4dabf7", "Ann") + "  hello" },
            { tag: "link", m: { platform: "link", color: "#69db7c" }, want: blue + name("#69db7c", "Ann") + "  hello" },
            { tag: "other platform", m: { platform: "kick", text: ":ytg:" }, want: red + name("#e8edf2", "Ann") + "  :ytg:" },
            { tag: "owner", m: { badge: "owner" }, want: red + name("#e8edf2", "★ Ann") + "  hello" },
            { tag: "super", m: { badge: "super" }, want: red + name("#e8edf2", "$ Ann") + "  hello" },
            { tag: "mod", m: { badge: "mod" }, want: red + name("#e8edf2", "Ann") + wrench + "  hello" },
            { tag: "member", m: { badge: "member", color: "#2ba640" }, want: red + name("#2ba640", "Ann") + "  hello" },
            { tag: "markup", m: { author: "<b>x</b>", text: "a & b <i>c</i> &amp;" },
              want: red + name("#e8edf2", "&lt;b&gt;x&lt;/b&gt;") + "  a &amp; b &lt;i&gt;c&lt;/i&gt; &amp;amp;" },
            { tag: "youtube emoji", m: { text: "gg :ytg: :_member: :text-green-gg:" },
              want: red + name("#e8edf2", "Ann") + "  gg 🎮 <font color='#8b97a5' size='2'>:_member:</font> "
                    + "<font color='#3ddc84'><b>GG</b></font>" },
            { tag: "twitch keeps shortcodes", m: { platform: "twitch", text: ":ytg: :_member:" },
              want: purple + name("#e8edf2", "Ann") + "  :ytg: :_member:" },
            { tag: "link keeps shortcodes", m: { platform: "link", text: ":ytg:" }, want: blue + name("#e8edf2", "Ann") + "  :ytg:" },
            { tag: "quotes stay", m: { text: "it's \"fine\"" }, want: red + name("#e8edf2", "Ann") + "  it's \"fine\"" },
        ]
    }
    function test_rowText(data) {
        const card = makeCard({}, { messages: [msg(data.m)] })
        compare(findChild(row(card, 0), "message").text, data.want)
    }

    // The message text: 15 pixels in the text colour, wrapped, with its
    // raised shadow a pixel below in black at 0.45.
    function test_messageLook() {
        const card = makeCard({}, { messages: [msg({ text: "a long message ".repeat(8) + "averyveryveryveryveryverylongwordthatdoesnotfitonasinglelineofthecard" })] })
        const r = row(card, 0)
        const text = findChild(r, "message")
        const shadow = findChild(r, "messageShadow")
        compare(text.font.pixelSize, 15)
        compare(text.color, Theme.text)
        compare(text.textFormat, Text.StyledText)
        compare(text.wrapMode, Text.Wrap)
        compare(text.style, Text.Normal)
        verify(text.lineCount > 2)
        verify(text.contentWidth <= text.width + 0.5)
        compare(r.height, text.height)
        compare(shadow.source, text)
        compare(Qt.point(shadow.x, shadow.y), Qt.point(text.x, text.y + 1))
        compare(Qt.size(shadow.width, shadow.height), Qt.size(text.width, text.height))
        compare(shadow.color, Qt.color("black"))
        fuzzyCompare(shadow.opacity, 0.45, 1e-6)
    }

    // An author colour is pasted into markup only as "#" and six
    // hexadecimal digits; anything else gives the theme's text colour, and
    // markup carried in it is not followed (a picture would widen the row).
    function test_authorColour_data() {
        const big = "<img src='" + png + "' width='120' height='120'>"
        return [
            { tag: "six digits", c: "#a1B2c3", want: "#a1B2c3" },
            { tag: "name", c: "red", want: "#e8edf2" },
            { tag: "three digits", c: "#fff", want: "#e8edf2" },
            { tag: "eight digits", c: "#ff00ff00", want: "#e8edf2" },
            { tag: "not hexadecimal", c: "#12345g", want: "#e8edf2" },
            { tag: "empty", c: "", want: "#e8edf2" },
            { tag: "missing", c: undefined, want: "#e8edf2" },
            { tag: "attribute", c: "#123456' size='7", want: "#e8edf2" },
            { tag: "picture", c: "#123456'>" + big + "<font color='#123456", want: "#e8edf2" },
        ]
    }
    function test_authorColour(data) {
        const m = msg({ text: "x" })
        m.color = data.c
        const card = makeCard({}, { messages: [m] })
        const r = row(card, 0)
        const text = findChild(r, "message")
        verify(text.text.startsWith("<font color='#ff4e45'>●</font> <b><font color='" + data.want + "'>Ann</font></b>"),
               text.text)
        verify(text.text.indexOf("<img") < 0)
        verify(r.height < 40, "row height " + r.height)
    }

    // Tiles: YouTube a circle, the Link a rounded square, Twitch none; a
    // picture from any other host is not fetched and leaves no tile.
    function test_avatar_data() {
        return [
            { tag: "youtube", m: { avatar: png }, tile: true, radius: 12, masked: true },
            { tag: "link", m: { platform: "link", avatar: png }, tile: true, radius: 7, masked: false },
            { tag: "twitch", m: { platform: "twitch" }, tile: false },
            { tag: "empty", m: { avatar: "" }, tile: false },
            { tag: "foreign host", m: { avatar: "https://tracker.example/p.png" }, tile: false },
            { tag: "plain http", m: { avatar: "http://yt3.ggpht.com/abc" }, tile: false },
            { tag: "host as a prefix", m: { avatar: "https://yt3.ggpht.com.tracker.example/abc" }, tile: false },
            { tag: "file", m: { avatar: "file:///etc/passwd" }, tile: false },
            { tag: "jpeg data", m: { avatar: "data:image/jpeg;base64,AAAA" }, tile: false },
        ]
    }
    function test_avatar(data) {
        const card = makeCard({}, { messages: [msg(data.m)] })
        const r = row(card, 0)
        const tile = findChild(r, "avatarTile")
        const text = findChild(r, "message")
        const picture = findChild(r, "avatar")
        compare(tile.visible, data.tile)
        compare(r.hasAvatar, data.tile)
        if (data.tile) {
            compare(tile.width, 24)
            compare(tile.height, 24)
            compare(tile.radius, data.radius)
            compare(tile.color, Qt.rgba(1, 1, 1, 0.1))
            compare(Qt.rect(picture.x, picture.y, picture.width, picture.height), Qt.rect(1, 1, 22, 22))
            compare(picture.sourceSize, Qt.size(48, 48))
            compare(picture.fillMode, Image.PreserveAspectCrop)
            tryCompare(picture, "status", Image.Ready)
            compare(findChild(r, "avatarMask").visible, data.masked)
            compare(picture.visible, !data.masked)
            compare(text.x, 32)
            verify(r.height >= 24)
        } else {
            compare(String(picture.source), "")
            compare(text.x, 0)
            compare(text.width, r.width)
        }
    }

    // The chat card's test of picture addresses: the two picture hosts with
    // a one-digit first label, a path of its characters, at most 200 long,
    // or a PNG in the record. The phone's chat items read the same table.
    function test_avatarAddress_data() {
        return AvatarAddresses.cases.map(c => ({ tag: c.tag, a: c.address, ok: c.card }))
    }
    function test_avatarAddress(data) {
        const card = makeCard()
        compare(card.avatarAllowed(data.a), data.ok)
    }

    function test_emptyList() {
        const card = makeCard({}, { status: "Twitch: #somebody" })
        const waiting = findChild(card, "chatWaiting")
        verify(waiting.visible)
        compare(waiting.text, "Waiting for chat messages…")
        compare(waiting.width, list(card).width)
        compare(waiting.horizontalAlignment, Text.AlignHCenter)
        compare(list(card).count, 0)
        app.liveChat.messages = [msg({})]
        verify(!waiting.visible)
        app.liveChat.clear()
        verify(waiting.visible)
    }

    // The list area: 8 under the header, 6 over the status line, 14 in
    // from the sides; not draggable.
    function test_layout() {
        const card = makeCard({}, { messages: [msg({})] })
        const view = list(card)
        const status = findChild(card, "chatStatus")
        compare(view.x, 14)
        compare(view.width, 340 - 28)
        compare(view.y + view.height, status.y - 6)
        compare(status.y + status.height, 420 - 12)
        verify(!view.interactive)
        verify(view.clip)
        // The empty status line keeps its one-line place.
        verify(!status.visible)
        const emptyBottom = view.y + view.height
        app.liveChat.status = "Twitch: #somebody"
        verify(status.visible)
        compare(view.y + view.height, emptyBottom)
    }

    function test_fewRowsStartAtTheTop() {
        const card = makeCard({}, { messages: many(3) })
        const view = list(card)
        for (let i = 0; i < 3; ++i) {
            const r = row(card, i)
            if (i === 0)
                compare(r.mapToItem(view, 0, 0).y, 0)
            else
                compare(r.mapToItem(view, 0, 0).y, bottomInList(card, row(card, i - 1)) + 6)
        }
    }

    // Once the rows overflow, the newest sits at the bottom edge, also when
    // a new record pushes the oldest out of a full list.
    function test_newestAtTheBottom() {
        const card = makeCard({}, { messages: many(4) })
        const view = list(card)
        for (const n of [20, 30, 60]) {
            app.liveChat.messages = many(n)
            compare(view.count, n)
            verify(view.contentHeight > view.height, "n " + n)
            compare(bottomInList(card, row(card, n - 1)), view.height, "n " + n)
            verify(row(card, n - 1).visible)
        }
        const full = many(61).slice(1)
        full[59].text = "the newest, a longer message that takes two lines of the card at least"
        app.liveChat.messages = full
        compare(view.count, 60)
        compare(bottomInList(card, row(card, 59)), view.height)
        compare(findChild(row(card, 59), "message").text.indexOf("the newest") > 0, true)
    }

    // Laid out at the design width and a box's height (the 9:16 stage
    // does so from 160 up), the list shrinks and the newest stays in view.
    function test_shortLayout() {
        const card = makeCard({}, { messages: many(10), status: "Twitch: #somebody" })
        const view = list(card)
        card.height = 160
        compare(view.y + view.height, findChild(card, "chatStatus").y - 6)
        verify(view.height > 40, "list height " + view.height)
        compare(bottomInList(card, row(card, 9)), view.height)
        // Tall again, the ten rows fit and start at the top once more.
        card.height = 420
        verify(view.contentHeight < view.height)
        compare(row(card, 0).mapToItem(view, 0, 0).y, 0)
    }

    function test_opacityByAge() {
        const card = makeCard({}, { messages: many(60) })
        const want = { 0: 1, 11: 1, 12: 0.92, 13: 0.84, 19: 0.36, 20: 0.35, 59: 0.35 }
        for (const d in want) {
            list(card).positionViewAtIndex(59 - d, ListView.Beginning)
            fuzzyCompare(row(card, 59 - d).opacity, want[d], 1e-9, "distance " + d)
        }
        // One more arrives: every row moves one step older.
        list(card).positionViewAtEnd()
        fuzzyCompare(row(card, 48).opacity, 1, 1e-9)
        app.liveChat.messages = many(61).slice(1)
        fuzzyCompare(row(card, 47).opacity, 0.92, 1e-9)
        fuzzyCompare(row(card, 48).opacity, 1, 1e-9)
    }

    // A status of two lines shrinks the list and the newest stays in view;
    // four lines are cut to three with an ellipsis.
    function test_statusLines_data() {
        const words = function (n) { return Array(n).fill("lorem ipsum dolor").join(" ") }
        return [
            { tag: "one line", s: "Twitch: #somebody", lines: 1, truncated: false },
            { tag: "two lines", s: words(4), lines: 2, truncated: false },
            { tag: "four lines", s: words(12), lines: 3, truncated: true },
        ]
    }
    function test_statusLines(data) {
        const card = makeCard({}, { messages: many(40), status: "x" })
        const view = list(card)
        const status = findChild(card, "chatStatus")
        const oneLine = status.height
        const fullHeight = view.height
        app.liveChat.status = data.s
        compare(status.lineCount, data.lines)
        compare(status.truncated, data.truncated)
        fuzzyCompare(view.height, fullHeight - (status.height - oneLine), 0.5)
        verify(data.lines === 1 || view.height < fullHeight)
        compare(bottomInList(card, row(card, 39)), view.height)
    }

    function test_liveDot() {
        const card = makeCard({ active: false }, {})
        const dot = findChild(card, "chatLiveDot")
        compare(dot.width, 8)
        compare(dot.color, Theme.textMuted)
        compare(dot.opacity, 1)
        app.liveChat.start()
        compare(dot.color, Qt.color("#ff4e45"))
        tryVerify(function () { return dot.opacity < 0.6 }, 5000)
        tryVerify(function () { return dot.opacity > 0.9 }, 5000)
        tryVerify(function () { return dot.opacity < 0.9 && dot.opacity > 0.4 }, 5000)
        app.liveChat.stop()
        compare(dot.color, Theme.textMuted)
        const kept = dot.opacity
        wait(100)
        compare(dot.opacity, kept)
    }

    // The pulse: down to 0.35 in 900 ms and back to 1 in 900 ms, without end.
    function test_pulse() {
        const card = makeCard({}, { running: true })
        const pulse = findChild(findChild(card, "chatLiveDot"), "chatPulse")
        verify(pulse)
        verify(pulse.running)
        verify(pulse.loops < 0, "loops " + pulse.loops) // without end
        compare(pulse.animations.length, 2)
        compare([pulse.animations[0].to, pulse.animations[0].duration], [0.35, 900])
        compare([pulse.animations[1].to, pulse.animations[1].duration], [1.0, 900])
        app.liveChat.stop()
        verify(!pulse.running)
    }

    function test_noReader() {
        const card = makeCard({ active: true }, null)
        compare(card.chat, null)
        compare(card.messages.length, 0)
        verify(findChild(card, "chatWaiting").visible)
        verify(!findChild(card, "chatStatus").visible)
        compare(findChild(card, "chatLiveDot").color, Theme.textMuted)
        // Made anyway: the controller ignores them without a reader.
        verify(app.chatUseCalls.length >= 1)
        compare(app.chatUseCalls[0][0], card)
        compare(app.chatUseCalls[0][1], true)
    }

    // Registered while shown: once when created shown, off and on with the
    // host, never on destruction (the controller sees that itself).
    function test_registration() {
        app.liveChat = createTemporaryObject(chatDoubleC, testCase)
        const direct = createTemporaryObject(chatC, testCase, { active: true })
        verify(app.chatUseCalls.length >= 1)
        for (const call of app.chatUseCalls) {
            compare(call[0], direct)
            compare(call[1], true)
        }
        compare(app.chatUsers, [direct])
        verify(app.liveChat.running)

        const host = createTemporaryObject(hostComp, testCase, { active: true })
        const hosted = host.body
        compare(app.chatUsers.length, 2)
        host.active = false
        compare(app.chatUsers, [direct])
        direct.active = false
        compare(app.chatUsers, [])
        verify(!app.liveChat.running)
        host.active = true
        verify(app.liveChat.running)
        const calls = app.chatUseCalls.length
        host.destroy()
        wait(0)
        compare(app.chatUseCalls.length, calls)
        // The card never starts or stops the reader itself.
        verify(app.liveChat.running)
    }

    // The card set's table holds the chat card, off by default at the
    // left; switched on, its copy is a user of the chat.
    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    function test_inTheCardSet() {
        app.liveChat = createTemporaryObject(chatDoubleC, testCase)
        const set = createTemporaryObject(setComp, testCase)
        let frame = null
        for (let i = 0; i < set.children.length; ++i) {
            if (set.children[i].cardId === "chat")
                frame = set.children[i]
        }
        verify(frame)
        verify(!frame.shown)
        verify(frame.body)
        compare(frame.body.implicitWidth, 340)
        compare(frame.body.active, false)
        compare(app.chatUsers, [])
        const entry = set.cardList.find(function (r) { return r.card === frame })
        compare(entry.name, "Chat")
        verify(String(entry.icon).endsWith("res/icons/chat.svg"))
        frame.setOn(true)
        verify(frame.shown)
        compare(app.chatUsers, [frame.body])
        verify(app.liveChat.running)
        // At the left edge, 35 % down the free height.
        compare(frame.x, 16)
    }
}
