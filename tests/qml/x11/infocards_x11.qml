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
    Component { id: linkC; LinkCard {} }
    Component { id: netC; NetCard {} }
    Component { id: heartsC; HeartsOverlay {} }
    Component { id: linkDoubleC; LinkRoomDouble {} }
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
        frameWait.waitForRendering(item)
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

    // The Link's room in its busy state: a holder who talks, a friend who
    // asks, a Stage viewer, a staff member, a view request.
    function busyRoom() {
        const base = { status: "watching", controller: false, wantsController: false, stage: false, latency: -1,
                       avatar: "", mic: false, staff: false, starred: false, canStar: true, camBlocked: false,
                       micMuted: false, speaking: false, quality: "720p" }
        function f(over) { return Object.assign({}, base, over) }
        return [
            f({ peer: "a1", name: "Mira", color: "#34d399", controller: true, speaking: true, mic: true, latency: 18,
                avatar: blueFace, starred: true }),
            f({ peer: "b2", name: "jonas", color: "#f472b6", wantsController: true, mic: true, latency: 64 }),
            f({ peer: "c3", name: "A friend with a very long display name", color: "", stage: true, latency: 120 }),
            f({ peer: "d4", name: "Ops", color: "#a78bfa", staff: true, canStar: false }),
            f({ peer: "e5", name: "Kai", color: "#fb923c", status: "connecting", micMuted: true, camBlocked: true }),
            f({ peer: "f6", name: "Lee", color: "#4dabf7", speaking: true, mic: true, latency: 33 }),
        ]
    }
    function busyNet() {
        const hist = []
        for (let i = 0; i < 60; ++i)
            hist.push(Math.round(4200 + 2600 * Math.sin(i / 6) + (i % 7) * 180))
        return {
            kbps: 7420, fps: 60, encMs: 4.25, dropped: 2, skipped: 2, keyframes: 6, encoder: "x264",
            tiers: "480p + 720p + 1080p High + Stage", uptime: 3725, sentMb: 1536.4, history: hist, peerCount: 4,
            peers: [
                { peer: "a1", name: "Mira", color: "#34d399", latency: 18, quality: "1080p High", rtt: 24, kbps: 5200, path: "lan" },
                { peer: "b2", name: "jonas", color: "#f472b6", latency: 64, quality: "720p", rtt: 88, kbps: 2100, path: "p2p" },
                { peer: "c3", name: "A friend with a very long display name", color: "", latency: 120, quality: "Stage", rtt: -1, kbps: 0, path: "stage" },
                { peer: "e5", name: "Kai", color: "#fb923c", latency: -1, quality: "480p", rtt: 210, kbps: 900, path: "relay" },
            ],
        }
    }

    function test_link_data() {
        return [
            { tag: "connecting", link: { active: true, state: "connecting" } },
            { tag: "waiting", link: { active: true, state: "ready" } },
            { tag: "busy", link: { active: true, state: "ready", viewRequest: true }, busy: true },
            { tag: "busy-mini", link: { active: true, state: "ready", viewRequest: true }, busy: true, mini: true },
            { tag: "holder", link: { active: true, state: "ready" }, holderOnly: true },
        ]
    }
    function test_link(data) {
        const link = createTemporaryObject(linkDoubleC, testCase, data.link)
        if (data.busy) {
            link.friends = busyRoom()
            link.levels = { a1: 0.8, f6: 0.45 }
            link.levels = { a1: 0.3, f6: 0.9 }
            link.levels = { a1: 0.6, f6: 0.2 }
            link.cams = { a1: 4 }
        }
        if (data.holderOnly)
            link.friends = busyRoom().filter(function (r) { return r.peer === "a1" })
        app.link = link
        for (const scale of [1, 2]) {
            const back = createTemporaryObject(backdropC, testCase)
            const host = createTemporaryObject(hostComp, back, { content: linkC, displayScale: scale, x: 20, y: 20 })
            verify(host.body)
            host.body.mini = !!data.mini
            back.width = host.width + 40
            back.height = host.height + 40
            save(back, "card-link-" + data.tag + "-x" + scale)
        }
    }

    function test_net_data() {
        return [
            { tag: "empty", net: {} },
            { tag: "busy", net: busyNet() },
            { tag: "start", net: { kbps: 1200, fps: 30, encMs: 2, encoder: "NVENC", tiers: "720p", uptime: 2,
                                   sentMb: 0.4, history: [0, 1200], peers: [busyNet().peers[1]] } },
        ]
    }
    function test_net(data) {
        app.link = createTemporaryObject(linkDoubleC, testCase, { active: true, state: "ready" })
        app.link.net = data.net
        shoot(netC, "card-net-" + data.tag)
    }

    function test_reactions() {
        const link = createTemporaryObject(linkDoubleC, testCase, { active: true, state: "ready" })
        app.link = link
        const back = createTemporaryObject(backdropC, testCase, { width: 260, height: 520 })
        const layer = createTemporaryObject(heartsC, back, { x: 40, y: 80 })
        link.reaction("Mira", "#34d399", "heart", 6)
        link.reaction("jonas", "#f472b6", "flower", 4)
        link.reaction("Kai", "#fb923c", "rock", 3)
        link.reaction("Lee", "#4dabf7", "wai", 3)
        // Mid-flight, once most have started.
        tryVerify(function () {
            let flying = 0
            for (let i = 0; i < layer.children.length; ++i)
                if (layer.children[i].objectName === "sprite" && layer.children[i].t > 0.25)
                    ++flying
            return flying >= 8
        }, 5000)
        save(back, "card-reactions")
    }

    function test_linkSet() {
        const link = createTemporaryObject(linkDoubleC, testCase, { active: true, state: "ready" })
        link.friends = busyRoom()
        link.net = busyNet()
        app.link = link
        app.seedOverlayValues({ net_on: true })
        const back = createTemporaryObject(backdropC, testCase)
        const set = createTemporaryObject(setComp, back, { interactive: false })
        verify(set)
        link.reaction("Mira", "#34d399", "heart", 8)
        tryVerify(function () { return findChild(set, "reactions").item.live > 0 })
        save(back, "card-set-link")
    }
}
