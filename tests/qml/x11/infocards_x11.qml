import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The information cards drawn by the X server's OpenGL path, each at its
// design size and at scale 2, and the product's card set with them at their
// default places, saved to the build folder's test-shots/ to be looked at.
TestCase {
    id: testCase
    name: "InfoCardsX11"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: hostComp; CardHost {} }
    Component { id: logoC; LogoCard {} }
    Component { id: clockC; ClockCard {} }
    Component { id: statsC; StatsCard {} }
    Component { id: statsDoubleC; StatsDouble {} }
    Component { id: chatC; ChatCard {} }
    Component { id: chatDoubleC; ChatDouble {} }
    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: backdropC; Rectangle { width: 1280; height: 720; color: "#3a5a78" } }

    TestShots { id: shots }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
        Theme.accent = "#e954b5"
    }

    function save(item, name) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    function shoot(content, name) {
        for (const scale of [1, 2]) {
            const back = createTemporaryObject(backdropC, testCase)
            const host = createTemporaryObject(hostComp, back, { content: content, displayScale: scale, x: 20, y: 20 })
            verify(host.body)
            back.width = host.width + 40
            back.height = host.height + 40
            save(back, name + "-x" + scale)
        }
    }

    function test_logo() {
        shoot(logoC, "card-logo")
    }

    function test_clock() {
        app.attachedStartMs = Date.now() - (1 * 3600 + 23 * 60 + 45) * 1000
        app.attachedTitle = "A game with a rather long window title that ends in an ellipsis"
        shoot(clockC, "card-clock-attached")
        // A window title is the game's own text, colour emoji included.
        app.attachedTitle = "\u{1F3AE} Speedrun night \u{1F525}"
        shoot(clockC, "card-clock-emoji")
        app.attachedStartMs = 0
        app.attachedTitle = ""
        shoot(clockC, "card-clock-detached")
    }

    function test_stats_data() {
        return [
            { tag: "unmeasured", v: {} },
            { tag: "low", v: { cpu: 12, gpu: 40.2, memUsed: 12.34, memTotal: 31.87, netDown: 9.94, netUp: 0.4 } },
            { tag: "warning", v: { cpu: 80, gpu: 77, memUsed: 26, memTotal: 31.87, netDown: 125.4, netUp: 10 } },
            { tag: "danger", v: { cpu: 99.6, gpu: 95, memUsed: 28.9, memTotal: 31.87, netDown: 940, netUp: 48 } },
        ]
    }
    function test_stats(data) {
        app.stats = createTemporaryObject(statsDoubleC, testCase, data.v)
        shoot(statsC, "card-stats-" + data.tag)
    }

    // Pictures of the Link's kind (64 x 64 PNG data addresses): YouTube's
    // picture server is out of reach here.
    readonly property string redFace: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAIAAAAlC+aJAAAAhUlEQVR42u3YsQ2AMAwEQM+X6RmAmjWgpoAmDsHRSR7gr/t3bK2VvgAAAAAAAAAAAAC43XnsT/d3wEv0QYz4Pn2uIaakTzTErPRZBoCO9CkGAAAAAAAAVaI+oHwbXWEPrLDIVtjE3ioAAACDAJ2NbVzRAAAAAAAAAAAAAAAAAAAAAJgDuADezAUSQCEYGgAAAABJRU5ErkJggg=="
    readonly property string blueFace: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAIAAAAlC+aJAAAAhklEQVR42u3YsQ2AMAwEQM/FaszJCtRsADUFNHEwiU7yAH/dv2NZt6EvAAAAAAAAAAAAAG63H+fT/R3wEr0TI75Pn2uIkvSJhqhKn2UAaEifYgAAAAAAAFAlxgcM30Zn2AMzLLIZNrG3CgAAQCdAY2PrVzQAAAAAAAAAAAAAAAAAAAAAagAX/xgL5AWCKd8AAAAASUVORK5CYII="
    function chatMessages() {
        return [
            { platform: "youtube", author: "Owner Ann", color: "#ffd43b", badge: "owner", text: "Welcome in! :ytg:", avatar: redFace },
            { platform: "twitch", author: "twitch_mod", color: "#4dabf7", badge: "mod", text: "Keep it friendly <3 & have fun" },
            { platform: "link", author: "Mira", color: "#69db7c", badge: "", text: "nice shot! 😀🔥", avatar: blueFace },
            { platform: "youtube", author: "Big Fan", color: "#2ba640", badge: "super", text: "$5.00 take my money :_member: at 10:30:45" },
            { platform: "youtube", author: "<b>Bold</b> Bob", color: "#e8edf2", badge: "member", text: "a message long enough to wrap onto a second line of the card :text-green-gg:" },
            { platform: "twitch", author: "viewer42", color: "red", badge: "", text: "colour names fall back to the text colour" },
        ]
    }
    function test_chat_data() {
        return [
            { tag: "empty", chat: { status: "" } },
            { tag: "rows", chat: { running: true, status: "Twitch: #korvel · YouTube: live chat found" }, rows: true },
            { tag: "status", chat: { running: false, status: "Add a YouTube channel or Twitch channel in KORVEL Settings › Chat on screen. YouTube: the daily quota is used up, chat comes back tomorrow. Twitch: the chat server did not answer, trying again in 30 s." }, rows: true },
        ]
    }
    function test_chat(data) {
        app.liveChat = createTemporaryObject(chatDoubleC, testCase, data.chat)
        if (data.rows)
            app.liveChat.messages = chatMessages()
        shoot(chatC, "card-chat-" + data.tag)
    }

    function test_productSet() {
        app.attachedStartMs = Date.now() - 2 * 3600 * 1000
        app.attachedTitle = "Test Game"
        app.stats = createTemporaryObject(statsDoubleC, testCase,
                                          { cpu: 42, gpu: 63, memUsed: 12.34, memTotal: 31.87, netDown: 9.94, netUp: 1.2 })
        app.liveChat = createTemporaryObject(chatDoubleC, testCase, { running: true, status: "Twitch: #korvel" })
        app.liveChat.messages = chatMessages()
        app.seedOverlayValues({ stats_on: true, chat_on: true })
        const back = createTemporaryObject(backdropC, testCase)
        const set = createTemporaryObject(setComp, back)
        verify(set)
        save(back, "card-set-info")
    }
}
