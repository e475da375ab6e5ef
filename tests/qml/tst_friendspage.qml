import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "cards"

// The Friends page in the settings window on the controller double, with
// doubles of the Link, its keyboard-and-mouse mapper and its virtual
// controller: the Link card in each state of the Link (and without one), the
// invitation and its window flag, the room mode and Stage captions, the
// friend rows and the team's view request, the play modes and the rows each
// shows, the captions of the virtual controller and of the keys, the
// sliders and key boxes (written only by the user), friends' pictures and
// the driver link. The page on the real controller is tried by the
// controller tests.
TestCase {
    id: testCase
    name: "FriendsPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: linkComp; LinkPadDouble {} }
    Component { id: inputComp; LinkInputDouble {} }
    Component { id: padComp; LinkVirtualPadDouble {} }
    Component {
        id: probeImageComp
        Image {}
    }
    TestShots { id: shots }

    // A QR picture as the Link makes it: an SVG in a data address.
    readonly property string qrSvg: "data:image/svg+xml;base64," + Qt.btoa(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 21 21'><rect width='21' height='21' fill='#fff'/>"
        + "<rect x='1' y='1' width='7' height='7'/><rect x='13' y='1' width='7' height='7'/>"
        + "<rect x='1' y='13' width='7' height='7'/><rect x='10' y='10' width='2' height='3'/></svg>")
    // A 4 × 4 pink PNG.
    readonly property string pngData: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEUlEQVR4nGN4GbIVjhiI4wAALOEfIY7OkVoAAAAASUVORK5CYII="

    readonly property var holding: ({ peer: "p1", name: "Mara", color: "#3d8bff", avatar: "", staff: false,
                                      controller: true, wantsController: false, stage: false, status: "watching",
                                      quality: "1080p High", latency: 38, starred: true })
    readonly property var asking: ({ peer: "p2", name: "jonas", color: "", avatar: "", staff: false,
                                     controller: false, wantsController: true, stage: false, status: "watching",
                                     quality: "720p", latency: -1, starred: false })
    readonly property var staffer: ({ peer: "p3", name: "Team Eve", color: "#2fcf7a", avatar: "", staff: true,
                                      controller: false, wantsController: false, stage: false, status: "connecting",
                                      quality: "480p", latency: 12, starred: false })
    readonly property var viewer: ({ peer: "p4", name: "", color: "#ff7a3d", avatar: "", staff: false,
                                     controller: false, wantsController: false, stage: true, status: "watching",
                                     quality: "Stage", latency: 120, starred: false })

    property var win: null
    property var link: null
    property var input: null
    property var pad: null

    // Doubles first (null: the object is missing), then the window on the
    // Friends page.
    function openWith(linkProps, inputProps, padProps, appProps) {
        if (win)
            win.hide()
        app.reset()
        link = linkProps ? createTemporaryObject(linkComp, testCase, linkProps) : null
        input = inputProps ? createTemporaryObject(inputComp, testCase, inputProps) : null
        pad = padProps ? createTemporaryObject(padComp, testCase, padProps) : null
        if (input)
            input.writes = []
        app.link = link
        app.linkInput = input
        app.linkPad = pad
        const props = appProps || {}
        for (const k in props)
            app[k] = props[k]
        app.linkWrites = []
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1040
        win.height = 720
        win.page = 5
        win.show()
        tryCompare(win, "visible", true)
        win.requestActivate()
        tryCompare(win, "active", true)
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
        const p = objectTree.child(win.contentItem, "friendsPage")
        verify(p, "no Friends page")
        return p
    }
    function child(name, within) {
        const item = objectTree.child(within || page(), name)
        verify(item, "no " + name)
        return item
    }
    function rowLabel(row) { return row.children[0].children[0].text }
    function rowDescription(row) { return row.children[0].children[1].text }
    function shownIn(item) {
        for (let p = item; p; p = p.parent) {
            if (!p.visible)
                return false
            if (p === page())
                return true
        }
        return false
    }
    // Brings an item into the scrolled view so that it can be clicked.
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
    function sameColor(a, b) { return Qt.colorEqual(a, b) }

    // --- the Link card

    function test_link_card_data() {
        return [
            { tag: "no Link at all", link: null, attached: true, caption: "download", state: "Off",
              toggle: "Start Link", enabled: false, dot: Theme.textMuted, attachNote: false, cards: false },
            { tag: "no host key", link: { available: false }, attached: true, caption: "download", state: "Off",
              toggle: "Start Link", enabled: false, dot: Theme.textMuted, attachNote: false, cards: false },
            { tag: "off, no game", link: {}, attached: false, caption: "server", state: "Off",
              toggle: "Start Link", enabled: false, dot: Theme.textMuted, attachNote: true, cards: false },
            { tag: "off, game attached", link: {}, attached: true, caption: "server", state: "Off",
              toggle: "Start Link", enabled: true, dot: Theme.textMuted, attachNote: false, cards: false },
            { tag: "connecting, game detached", link: { active: true, state: "connecting", room: "" },
              attached: false, caption: "server", state: "Connecting…", toggle: "Stop Link", enabled: true,
              dot: Theme.warning, attachNote: false, cards: true },
            { tag: "ready, waiting", link: { active: true, state: "ready", room: "owl-42" }, attached: true,
              caption: "server", state: "Waiting for friends · room owl-42", toggle: "Stop Link", enabled: true,
              dot: Theme.success, attachNote: false, cards: true },
            { tag: "ready, two friends", link: { active: true, state: "ready", room: "owl-42", friendCount: 2 },
              attached: true, caption: "server", state: "2 friend(s) connected · room owl-42", toggle: "Stop Link",
              enabled: true, dot: Theme.success, attachNote: false, cards: true },
            { tag: "off with a room left", link: { active: false, state: "off", room: "owl-42" }, attached: true,
              caption: "server", state: "Off", toggle: "Start Link", enabled: true, dot: Theme.textMuted,
              attachNote: false, cards: false },
        ]
    }

    function test_link_card(data) {
        openWith(data.link, {}, {}, { attached: data.attached })
        const caption = child("linkCaption").text
        if (data.caption === "download")
            compare(caption, "Link isn't available in this copy of KORVEL. Download the latest version from korvel.gg.")
        else
            compare(caption, "Friends open a link in their browser to watch your game with the overlay cards, talk, chat, react — and play with a controller when you hand it over. Uses the KORVEL Link server (link.korvel.gg).")
        compare(child("linkState").text, data.state)
        const toggle = child("linkToggle")
        compare(toggle.text, data.toggle)
        compare(toggle.Accessible.name, data.toggle)
        compare(toggle.highlighted, data.toggle === "Start Link")
        compare(toggle.enabled, data.enabled)
        verify(sameColor(child("linkDot").color, data.dot), "dot " + child("linkDot").color)
        compare(child("attachFirst").visible, data.attachNote)
        compare(child("inviteCard").visible, data.cards)
        compare(child("friendsCard").visible, data.cards)
        compare(child("roomCard").visible, true)
        compare(child("playCard").visible, true)
        if (data.enabled) {
            click(toggle)
            compare(link.calls, [["toggle"]])
        }
    }

    function test_link_state_follows_the_link() {
        openWith({}, {}, {}, { attached: true })
        link.active = true
        link.state = "connecting"
        link.changed()
        compare(child("linkState").text, "Connecting…")
        link.state = "ready"
        link.room = "den"
        link.changed()
        compare(child("linkState").text, "Waiting for friends · room den")
        // Losing the service: back to connecting, invitation gone.
        link.state = "connecting"
        link.inviteUrl = ""
        link.changed()
        compare(child("linkState").text, "Connecting… · room den")
        compare(child("inviteLabel").text, "Getting a link…")
        link.active = false
        link.state = "off"
        link.changed()
        verify(!child("inviteCard").visible)
        verify(!child("friendsCard").visible)
    }

    // --- the invitation

    function test_invite() {
        openWith({ active: true, state: "connecting" }, {}, {})
        const label = child("inviteLabel")
        const show = child("inviteShow")
        const copy = child("inviteCopy")
        const renew = child("inviteNew")
        const qr = child("inviteQr")
        compare(label.text, "Getting a link…")
        verify(sameColor(label.color, Theme.textMuted))
        compare(show.text, "Show")
        compare(show.Accessible.name, "Show invite link")
        verify(!copy.enabled)
        verify(!renew.enabled)
        compare(copy.Accessible.name, "Copy invite link")
        compare(renew.Accessible.name, "New invite link")
        verify(!qr.visible)
        click(show)
        compare(win.inviteShown, true)
        compare(label.text, "Getting a link…")
        verify(sameColor(label.color, Theme.text))
        verify(!qr.visible, "a QR picture without an invitation")
        compare(show.text, "Hide")
        compare(show.Accessible.name, "Hide invite link")
        click(show)
        compare(win.inviteShown, false)

        link.state = "ready"
        link.inviteUrl = "https://link.korvel.gg/r/owl-42#k=secret"
        link.inviteQr = testCase.qrSvg
        link.changed()
        compare(label.text, "Link hidden — don't show it on stream")
        verify(sameColor(label.color, Theme.textMuted))
        verify(!qr.visible)
        verify(copy.enabled)
        verify(renew.enabled)
        click(show)
        compare(label.text, "https://link.korvel.gg/r/owl-42#k=secret")
        verify(qr.visible)
        tryCompare(qr, "status", Image.Ready)
        compare(qr.width, 220)
        compare(qr.height, 220)
        compare(qr.sourceSize.width, 220)
        compare(qr.smooth, false)
        click(copy)
        click(renew)
        compare(link.calls, [["copyInvite"], ["resetInvite"]])
        // Another page shown: the picture is let go, and read again on return.
        win.page = 0
        tryCompare(qr, "source", "")
        win.page = 5
        tryCompare(qr, "status", Image.Ready)

        // Closing and opening the window keeps the choice.
        win.hide()
        tryCompare(win, "visible", false)
        win.show()
        tryCompare(win, "visible", true)
        frame()
        compare(win.inviteShown, true)
        verify(child("inviteQr").visible)
        click(show)
        verify(!qr.visible)
        compare(label.text, "Link hidden — don't show it on stream")

        // A new window (a new run) starts hidden.
        const other = createTemporaryObject(winComp, testCase)
        compare(other.inviteShown, false)
    }

    function test_invite_text_is_plain() {
        openWith({ active: true, state: "ready", inviteUrl: "<b>https://x</b>" }, {}, {})
        win.inviteShown = true
        compare(child("inviteLabel").textFormat, Text.PlainText)
        compare(child("inviteLabel").text, "<b>https://x</b>")
    }

    // --- room mode and Stage

    function test_room_mode_data() {
        return [
            { tag: "direct", mode: "direct", current: 0, caption: "Up to 4 friends, each sent straight from this PC: the lowest delay, everyone can talk and play." },
            { tag: "stage", mode: "stage", current: 1, caption: "Sent once through the DASMIN server, so many friends can watch, chat and react. A friend you hand the controller to is moved to a direct connection." },
            { tag: "both", mode: "both", current: 2, caption: "The first 4 friends connect directly; everyone after them watches through Stage Broadcast." },
            { tag: "another value", mode: "party", current: 0, caption: "Up to 4 friends, each sent straight from this PC: the lowest delay, everyone can talk and play." },
        ]
    }

    function test_room_mode(data) {
        openWith({ mode: data.mode }, {}, {})
        const seg = child("roomMode")
        compare(seg.options, ["Direct", "Stage", "Both"])
        compare(seg.current, data.current)
        compare(child("roomCaption").text, data.caption)
    }

    function test_room_mode_picks() {
        openWith({ mode: "direct" }, {}, {})
        const seg = child("roomMode")
        const written = []
        for (const i of [1, 2, 0]) {
            seg.picked(i)
            written.push(link.mode)
        }
        compare(written, ["stage", "both", "direct"])
    }

    function test_stage_caption_data() {
        return [
            { tag: "off", stage: "off", shown: false },
            { tag: "connecting", stage: "connecting", shown: true, text: "Starting Stage Broadcast…", color: Theme.warning },
            { tag: "live", stage: "live", shown: true, text: "Stage Broadcast is live · 7 of 50 viewers", color: Theme.success },
            { tag: "error", stage: "error", shown: true, text: "Stage Broadcast couldn't connect — retrying…", color: Theme.warning },
        ]
    }

    function test_stage_caption(data) {
        openWith({ active: true, state: "ready", mode: "both", stageState: data.stage, stageViewers: 7, stageMax: 50 }, {}, {})
        const caption = child("stageCaption")
        compare(shownIn(caption), data.shown)
        if (data.shown) {
            compare(caption.text, data.text)
            verify(sameColor(caption.color, data.color))
        }
    }

    // --- friends

    function test_no_one_here() {
        openWith({ active: true, state: "ready", friendCount: 0, friends: [] }, {}, {})
        verify(shownIn(child("noFriends")))
        compare(child("noFriends").text, "No one here yet — send the invite link.")
        // Only the team looking in: still no one.
        link.friends = [staffer]
        link.changed()
        verify(shownIn(child("noFriends")))
        verify(child("friendRow_p3"))
        link.friends = [staffer, asking]
        link.friendCount = 1
        link.changed()
        verify(!shownIn(child("noFriends")))
    }

    function test_view_request() {
        openWith({ active: true, state: "ready", viewRequest: false }, {}, {})
        const banner = child("viewRequest")
        verify(!banner.visible)
        link.viewRequest = true
        link.changed()
        verify(shownIn(banner))
        compare(banner.height, 52)
        compare(banner.radius, 10)
        verify(sameColor(banner.border.color, Theme.warning))
        fuzzyCompare(banner.color.r, 1.0, 0.01)
        fuzzyCompare(banner.color.g, 0.78, 0.01)
        fuzzyCompare(banner.color.b, 0.34, 0.01)
        fuzzyCompare(banner.color.a, 0.12, 0.01)
        compare(child("viewAllow").Accessible.name, "Allow team to view")
        compare(child("viewDecline").Accessible.name, "Decline team view")
        verify(child("viewAllow").highlighted)
        verify(child("viewDecline").flat)
        click(child("viewAllow"))
        click(child("viewDecline"))
        compare(link.calls, [["answerViewRequest", true], ["answerViewRequest", false]])
        // The request runs out: the banner goes.
        link.viewRequest = false
        link.changed()
        verify(!banner.visible)
    }

    function test_friend_rows_data() {
        const accentFill = Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        return [
            { tag: "holding", f: holding, fill: accentFill, border: Theme.accent, letter: "M",
              first: "Mara · 🎮 playing", firstColor: Theme.text, second: "Watching · 1080p High · 38 ms",
              give: false, take: true, star: "★", avatarColor: "#3d8bff" },
            { tag: "asking", f: asking, fill: Theme.surfaceRaised, border: Theme.warning, letter: "J",
              first: "jonas · wants the controller", firstColor: Theme.warning, second: "Watching · 720p",
              give: true, giveHighlighted: true, take: false, star: "☆", avatarColor: Theme.accent },
            { tag: "staff", f: staffer, fill: Theme.surfaceRaised, border: Theme.border, letter: "T",
              first: "Team Eve · DASMIN team", firstColor: Theme.text, second: "Connecting… · 480p · 12 ms",
              give: false, take: false, star: "", avatarColor: "#2fcf7a" },
            { tag: "stage viewer without a name", f: viewer, fill: Theme.surfaceRaised, border: Theme.border,
              letter: "?", first: "Friend", firstColor: Theme.text, second: "Watching on Stage · 120 ms",
              give: true, giveHighlighted: false, take: false, star: "☆", avatarColor: "#ff7a3d" },
            { tag: "holding and asking again",
              f: Object.assign({}, holding, { wantsController: true }), fill: accentFill, border: Theme.warning,
              letter: "M", first: "Mara · 🎮 playing", firstColor: Theme.warning,
              second: "Watching · 1080p High · 38 ms", give: false, take: true, star: "★", avatarColor: "#3d8bff" },
            { tag: "a name with tags", f: Object.assign({}, asking, { name: "<b>Bo</b>", wantsController: false }),
              fill: Theme.surfaceRaised, border: Theme.border, letter: "<", first: "<b>Bo</b>",
              firstColor: Theme.text, second: "Watching · 720p", give: true, giveHighlighted: false, take: false,
              star: "☆", avatarColor: Theme.accent },
        ]
    }

    function test_friend_rows(data) {
        openWith({ active: true, state: "ready", friendCount: 1, friends: [data.f] }, {}, {})
        const row = child("friendRow_" + data.f.peer)
        compare(row.height, 64)
        compare(row.radius, 12)
        compare(row.width, child("friendsCard").width - 40)
        verify(sameColor(row.color, data.fill), "fill " + row.color)
        verify(sameColor(row.border.color, data.border), "border " + row.border.color)
        const avatar = child("avatar", row)
        compare(avatar.width, 36)
        compare(avatar.height, 36)
        verify(sameColor(avatar.color, data.avatarColor), "avatar " + avatar.color)
        compare(child("avatarLetter", row).text, data.letter)
        verify(child("avatarLetter", row).visible)
        const first = child("friendName", row)
        compare(first.text, data.first)
        compare(first.textFormat, Text.PlainText)
        verify(sameColor(first.color, data.firstColor))
        compare(child("friendStatus", row).text, data.second)
        const name = data.f.name
        const give = child("giveController", row)
        compare(give.visible, data.give)
        if (data.give) {
            compare(give.highlighted, data.giveHighlighted)
            compare(give.Accessible.name, "Give controller to " + name)
            click(give)
        }
        const take = child("takeBack", row)
        compare(take.visible, data.take)
        if (data.take) {
            compare(take.Accessible.name, "Take controller back from " + name)
            click(take)
        }
        const star = child("star", row)
        compare(star.visible, data.star !== "")
        if (data.star !== "") {
            compare(star.text, data.star)
            compare(star.Accessible.name, "Star " + name)
            click(star)
        }
        const kick = child("kick", row)
        verify(kick.visible)
        compare(kick.Accessible.name, "Kick " + name)
        click(kick)
        const expected = []
        if (data.give)
            expected.push(["giveController", data.f.peer])
        if (data.take)
            expected.push(["takeControllerFrom", data.f.peer])
        if (data.star !== "")
            expected.push(["setStarred", data.f.peer, !data.f.starred])
        expected.push(["kick", data.f.peer])
        compare(link.calls, expected)
    }

    // A Link without the per-friend calls yet: the rows show, their buttons
    // do not, and the room mode and Stage members it lacks leave their
    // controls empty.
    function test_link_without_friend_calls() {
        const bare = createTemporaryObject(bareLinkComp, testCase)
        openWith(null, {}, {})
        app.link = bare
        frame()
        verify(child("friendsCard").visible)
        verify(!child("viewAllow").enabled)
        verify(!shownIn(child("stageCaption")))
        verify(!child("inviteCopy").enabled)
    }
    Component {
        id: bareLinkComp
        QtObject {
            property bool available: true
            property bool active: true
            property string state: "ready"
            property string mode: "direct"
            property int friendCount: 0
            property bool viewRequest: true
            property string inviteUrl: "https://x"
            signal changed()
        }
    }

    // --- how friends play

    function test_play_modes_data() {
        return [
            { tag: "pad backend, pad", pad: {}, mode: "pad", options: ["Virtual controller", "Keys & mouse (direct)", "Keys & mouse (mapped)", "Off"], current: 0,
              caption: "The friend's controller appears to the game as an Xbox 360 controller — full analog sticks and triggers, rumble goes back to the friend. Note: most games ignore every controller while their window is not active, so keep the game in front while a friend plays.",
              front: true, clip: false, scale: false, keys: false },
            { tag: "pad backend, direct", pad: {}, mode: "direct", options: ["Virtual controller", "Keys & mouse (direct)", "Keys & mouse (mapped)", "Off"], current: 1,
              caption: "Cloud-gaming style: a friend who picks the \"Direct\" keyboard layout on their page sends every key, mouse movement, click and wheel to the game 1:1 (keys only reach the window in front, so the game is kept in front while they play). Friends on a gamepad or another layout still play through the virtual controller.",
              front: true, clip: true, scale: true, keys: false },
            { tag: "pad backend, kbm", pad: {}, mode: "kbm", options: ["Virtual controller", "Keys & mouse (direct)", "Keys & mouse (mapped)", "Off"], current: 2,
              caption: "The friend's controller buttons press the keys below and the right stick moves the mouse — only while the game is in front (otherwise their keys would land in whatever you are typing in).",
              front: false, clip: true, scale: false, keys: true },
            { tag: "pad backend, off", pad: {}, mode: "off", options: ["Virtual controller", "Keys & mouse (direct)", "Keys & mouse (mapped)", "Off"], current: 3,
              caption: "Friends can watch, chat and react; their buttons only show on the controller card.",
              front: false, clip: false, scale: false, keys: false },
            { tag: "no backend, direct", pad: { supported: false, available: false }, mode: "direct", options: ["Keys & mouse (direct)", "Keys & mouse (mapped)", "Off"], current: 0,
              caption: "Cloud-gaming style: a friend who picks the \"Direct\" keyboard layout on their page sends every key, mouse movement, click and wheel to the game 1:1 (keys only reach the window in front, so the game is kept in front while they play).",
              front: true, clip: true, scale: true, keys: false },
            { tag: "no pad object, off", pad: null, mode: "off", options: ["Keys & mouse (direct)", "Keys & mouse (mapped)", "Off"], current: 2,
              caption: "Friends can watch, chat and react; their buttons only show on the controller card.",
              front: false, clip: false, scale: false, keys: false },
            { tag: "pad mode not offered", pad: null, mode: "pad", options: ["Keys & mouse (direct)", "Keys & mouse (mapped)", "Off"], current: 0,
              caption: "The friend's controller appears to the game as an Xbox 360 controller — full analog sticks and triggers, rumble goes back to the friend. Note: most games ignore every controller while their window is not active, so keep the game in front while a friend plays.",
              front: true, clip: false, scale: false, keys: false },
        ]
    }

    function test_play_modes(data) {
        openWith({}, {}, data.pad, { linkPlayMode: data.mode })
        const seg = child("playMode")
        compare(seg.options, data.options)
        compare(seg.current, data.current)
        compare(child("playCaption").text, data.caption)
        compare(shownIn(child("keepFrontRow")), data.front)
        compare(shownIn(child("clipRow")), data.clip)
        compare(shownIn(child("scaleRow")), data.scale)
        compare(child("keysCard").visible, data.keys)
        for (const name of ["sourceRow", "cardsRow", "fpsRow", "cursorRow", "gameSizeRow"])
            verify(shownIn(child(name)), name)
        // Each offered mode is what its pick writes.
        const modes = data.options.length === 4 ? ["pad", "direct", "kbm", "off"] : ["direct", "kbm", "off"]
        app.linkWrites = []
        for (let i = 0; i < modes.length; ++i) {
            app.linkPlayMode = "none"
            seg.picked(i)
            compare(app.linkPlayMode, modes[i])
        }
    }

    // At the window's narrowest the four play modes stay inside their card.
    function test_play_modes_narrow() {
        openWith({}, {}, {}, { linkPlayMode: "pad" })
        win.width = win.minimumWidth
        const seg = child("playMode")
        tryVerify(function () { return seg.width <= child("playCard").width - 40 }, 3000, "choice " + seg.width)
        compare(seg.options.length, 4)
    }

    // Without the mapper its rows, the key card and its caption are not
    // there, and nothing is written to it.
    function test_no_mapper() {
        openWith({}, null, {}, { linkPlayMode: "direct" })
        verify(!shownIn(child("keepFrontRow")))
        verify(!shownIn(child("clipRow")))
        verify(!shownIn(child("scaleRow")))
        verify(!shownIn(child("keysCaption")))
        app.linkPlayMode = "kbm"
        verify(!child("keysCard").visible)
    }

    function test_switches_and_choices() {
        openWith({}, { keepGameInFront: true, clipMouse: false }, {}, { linkPlayMode: "direct" })
        const front = child("keepFront")
        const clip = child("clipMouse")
        compare(front.Accessible.name, "Keep the game in front")
        compare(clip.Accessible.name, "Keep the friend's mouse inside the game window")
        verify(front.checked)
        verify(!clip.checked)
        click(front)
        click(clip)
        compare(input.writes, [["keepGameInFront", false], ["clipMouse", true]])

        const source = child("captureSource")
        compare(source.options, ["Game window only", "Screen (smoother)"])
        compare(source.current, 0)
        verify(rowDescription(child("sourceRow")).startsWith("Game window only: other windows"))
        source.picked(1)
        compare(source.current, 1)
        verify(rowDescription(child("sourceRow")).startsWith("Game area of the screen"))
        source.picked(0)

        const cards = child("shareCards")
        compare(cards.Accessible.name, "Show my cards to friends")
        verify(cards.checked)
        click(cards)
        verify(rowDescription(child("cardsRow")).startsWith("Private: friends get the bare game."))
        const cursor = child("showCursor")
        compare(cursor.Accessible.name, "Show my mouse pointer to friends")
        click(cursor)

        const fps = child("linkFps")
        compare(fps.options, ["60 fps", "120 fps"])
        fps.picked(1)
        fps.picked(0)
        compare(app.linkWrites, [["linkCaptureSource", "screen"], ["linkCaptureSource", "window"],
                                 ["linkShareCards", false], ["linkShowCursor", false],
                                 ["linkFps", 120], ["linkFps", 60]])
    }

    function test_frame_rate_data() {
        return [
            { tag: "60", fps: 60, current: 0, text: "60 fps matches most friends' screens. Independent of the recording frame rate." },
            { tag: "119", fps: 119, current: 0, text: "60 fps matches most friends' screens. Independent of the recording frame rate." },
            { tag: "120", fps: 120, current: 1, text: "120 fps: only worth it for friends on a 120 Hz or faster screen — about 1.5× the bandwidth. Needs the Screen source (the game window path tops out near 55 fps)." },
            { tag: "144", fps: 144, current: 1, text: "120 fps: only worth it for friends on a 120 Hz or faster screen — about 1.5× the bandwidth. Needs the Screen source (the game window path tops out near 55 fps)." },
        ]
    }

    function test_frame_rate(data) {
        openWith({}, {}, {}, { linkFps: data.fps })
        compare(child("linkFps").current, data.current)
        compare(rowDescription(child("fpsRow")), data.text)
    }

    function test_next_start_note() {
        openWith({ active: false }, {}, {})
        verify(!shownIn(child("nextStart")))
        link.active = true
        link.state = "connecting"
        link.changed()
        verify(shownIn(child("nextStart")))
        compare(child("nextStart").text, "Takes effect the next time you start Link.")
        verify(sameColor(child("nextStart").color, Theme.textMuted))
    }

    // --- captions of the virtual controller and of the keys

    function test_pad_captions_data() {
        return [
            { tag: "no backend", pad: { supported: false, available: false }, driver: false, padText: "" },
            { tag: "no pad object", pad: null, driver: false, padText: "" },
            { tag: "driver missing", pad: { supported: true, available: false }, driver: true, padText: "" },
            { tag: "driver, unplugged", pad: { plugged: false, injecting: true }, driver: false,
              padText: "ViGEmBus found. The virtual controller is plugged in while Link is on.", padColor: Theme.textMuted },
            { tag: "plugged", pad: { plugged: true }, driver: false,
              padText: "● Virtual controller plugged in (Xbox 360). Friends' input goes straight to the game.", padColor: Theme.success },
            { tag: "plugged, playing", pad: { plugged: true, injecting: true }, driver: false,
              padText: "● Virtual controller plugged in — a friend is playing right now.", padColor: Theme.success },
        ]
    }

    function test_pad_captions(data) {
        openWith({}, {}, data.pad, { linkPlayMode: "off" })
        const driver = child("driverCaption")
        compare(shownIn(driver), data.driver)
        if (data.driver) {
            verify(sameColor(driver.color, Theme.warning))
            compare(driver.textFormat, Text.StyledText)
            verify(driver.text.indexOf("Virtual controller needs the free ViGEmBus driver (one-time install on this PC only — friends install nothing). Download the installer from <a href=\""
                                       + WebAddresses.padDriverAddress + "\">" + WebAddresses.padDriverAddress + "</a>, then restart KORVEL.") === 0,
                   driver.text)
        }
        const padCaption = child("padCaption")
        compare(shownIn(padCaption), data.padText !== "")
        if (data.padText !== "") {
            compare(padCaption.text, data.padText)
            verify(sameColor(padCaption.color, data.padColor))
        }
    }

    function test_keys_caption() {
        openWith({}, { injecting: false }, {})
        const caption = child("keysCaption")
        verify(!shownIn(caption))
        input.injecting = true
        verify(shownIn(caption))
        compare(caption.text, "● A friend is playing right now — their keys are going into the game.")
        verify(sameColor(caption.color, Theme.success))
    }

    // The driver link opens its address in the browser; the pointer is a
    // hand over the link only.
    function test_driver_link() {
        urlCatcher.clear()
        openWith({}, {}, { supported: true, available: false })
        const driver = child("driverCaption")
        reveal(driver)
        let at = null
        for (let y = 2; y < driver.height && !at; y += 4)
            for (let x = 2; x < driver.width && !at; x += 6)
                if (driver.linkAt(x, y) !== "")
                    at = Qt.point(x, y)
        verify(at, "no link in the caption")
        const hover = child("driverHover")
        mouseMove(driver, 1, 1)
        compare(hover.cursorShape, Qt.ArrowCursor)
        mouseMove(driver, at.x, at.y)
        tryCompare(hover, "cursorShape", Qt.PointingHandCursor)
        mouseClick(driver, at.x, at.y)
        tryVerify(function () { return urlCatcher.urls().length > 0 }, 5000, "the link opened nothing")
        compare(urlCatcher.urls(), [WebAddresses.padDriverAddress])
        verify(WebAddresses.padDriverAddress.startsWith("https://"))
    }

    // --- sliders and keys

    function test_sliders() {
        openWith({}, { mouseScale: 1.0, mouseSpeed: 1200 }, {}, { linkPlayMode: "direct" })
        const scale = child("kbmScale")
        compare(scale.width, 180)
        compare(scale.from, 0.25)
        compare(scale.to, 3)
        compare(scale.stepSize, 0.25)
        compare(scale.Accessible.name, "Mouse scale")
        compare(child("kbmScaleText").text, "×1.00")
        // From outside: the handle and its text follow, nothing is written.
        const cases = [[0.25, "×0.25"], [3, "×3.00"], [1.5, "×1.50"]]
        for (const c of cases) {
            input.mouseScale = c[0]
            compare(scale.value, c[0])
            compare(child("kbmScaleText").text, c[1])
        }
        // A value past the slider's end (the mapper takes up to 5.0) stays
        // as it is: the handle stops at the end without writing back.
        input.writes = []
        input.mouseScale = 4.0
        compare(scale.value, 3)
        compare(input.mouseScale, 4.0)
        compare(input.writes, [["mouseScale", 4.0]])
        input.mouseScale = 1.5
        input.writes = []
        // By the user: each step writes.
        reveal(scale)
        scale.forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(input.writes, [["mouseScale", 1.75], ["mouseScale", 2.0]])
        compare(child("kbmScaleText").text, "×2.00")

        app.linkPlayMode = "kbm"
        const speed = child("kbmSpeed")
        compare(speed.from, 300)
        compare(speed.to, 3000)
        compare(speed.stepSize, 100)
        compare(speed.Accessible.name, "Mouse speed")
        compare(child("kbmSpeedText").text, "1200 px/s")
        input.writes = []
        input.mouseSpeed = 2500
        compare(child("kbmSpeedText").text, "2500 px/s")
        input.mouseSpeed = 6000
        compare(speed.value, 3000)
        compare(input.mouseSpeed, 6000)
        input.mouseSpeed = 2500
        compare(input.writes, [["mouseSpeed", 2500], ["mouseSpeed", 6000], ["mouseSpeed", 2500]])
        input.writes = []
        reveal(speed)
        speed.forceActiveFocus()
        keyClick(Qt.Key_Left)
        compare(input.writes, [["mouseSpeed", 2400]])
        compare(child("kbmSpeedText").text, "2400 px/s")
    }

    function chooseKey(box, index) {
        reveal(box)
        // Without the style's transitions: a quarter of a second each way.
        box.popup.enter = null
        box.popup.exit = null
        box.popup.open()
        tryVerify(function () { return box.popup.opened })
        const list = box.popup.contentItem
        list.positionViewAtIndex(index, ListView.Center)
        const entry = list.itemAtIndex(index)
        verify(entry, "no entry " + index)
        mouseClick(entry)
        tryVerify(function () { return !box.popup.visible })
    }

    function test_keys() {
        const noKey = { move_up: "", cross: "Space" }
        openWith({}, {}, {}, { linkPlayMode: "kbm" })
        const inputKeys = Object.assign({}, input.keys, noKey)
        input.keys = inputKeys
        const grid = child("keyTable")
        // Two cells a row in the narrowest card, three once they fit.
        compare(grid.columns, 2)
        win.width = 1400
        tryCompare(grid, "columns", 3)
        verify(grid.width >= 780)
        compare(grid.columnSpacing, 18)
        compare(grid.rowSpacing, 6)
        const up = child("key_move_up")
        const cross = child("key_cross")
        compare(up.width, 156)
        compare(up.Accessible.name, "Key for Left stick ↑")
        compare(up.count, 64)
        compare(up.currentText, "—")
        compare(cross.currentText, "Space")
        compare(child("key_ps").currentText, "P")
        compare(child("key_l2").currentText, "Mouse right")
        // Refreshing the boxes writes nothing.
        compare(input.calls, [])
        chooseKey(cross, 0)
        compare(input.calls, [["setKey", "cross", "—"]])
        compare(cross.currentText, "—")
        chooseKey(up, up.find("Mouse middle"))
        compare(input.calls[1], ["setKey", "move_up", "Mouse middle"])
        compare(up.currentText, "Mouse middle")
        const reset = child("resetKeys")
        compare(reset.Accessible.name, "Reset friend keys")
        verify(reset.flat)
        click(reset)
        compare(input.calls[2], ["resetKeys"])
        compare(up.currentText, "W")
        compare(cross.currentText, "Space")
        compare(input.calls.length, 3)
    }

    // --- friends' pictures

    function test_avatars() {
        const local = httpProbe.base() + "face.png"
        openWith({ active: true, state: "ready", friendCount: 2, friends: [
            Object.assign({}, holding, { avatar: testCase.pngData }),
            Object.assign({}, asking, { avatar: local }),
        ] }, {}, {})
        const withData = child("friendRow_p1")
        const picture = child("avatarPicture", withData)
        tryCompare(picture, "status", Image.Ready)
        verify(picture.visible)
        verify(!child("avatarLetter", withData).visible)
        compare(picture.width, 36)
        compare(picture.fillMode, Image.PreserveAspectCrop)
        const withAddress = child("friendRow_p2")
        verify(!child("avatarPicture", withAddress).visible)
        compare(String(child("avatarPicture", withAddress).source), "")
        verify(child("avatarLetter", withAddress).visible)
        compare(child("avatarLetter", withAddress).text, "J")
        frame()
        compare(httpProbe.requests(), 0)
        // The same address in an image of the test is fetched: the server
        // would have seen a request of the page.
        ignoreWarning(/Connection closed/)
        const probe = createTemporaryObject(probeImageComp, testCase, { source: local })
        verify(probe)
        tryVerify(function () { return httpProbe.requests() > 0 }, 5000, "the probe server saw no request at all")
        tryCompare(probe, "status", Image.Error)
    }

    // --- pictures

    function shot(name, item) {
        frame()
        const saved = shots.save(item || page(), name)
        tryVerify(function () { return saved.done }, 5000, name)
        verify(saved.ok, name)
    }
    function shotHalves(name) {
        const flick = page().contentItem
        flick.contentY = 0
        shot(name + "-top")
        flick.contentY = Math.max(0, flick.contentHeight - flick.height)
        shot(name + "-bottom")
        // The whole column, cards 1 to 6 as laid out.
        shot(name + "-column", child("pageColumn"))
    }

    function test_grabs() {
        openWith({ active: false }, {}, { supported: true, available: false }, { attached: false, linkPlayMode: "kbm" })
        shotHalves("friends-off")
        openWith({ active: true, state: "connecting" }, {}, { plugged: false }, { attached: true, linkPlayMode: "pad" })
        shotHalves("friends-connecting")
        openWith({ active: true, state: "ready", room: "owl-42", friendCount: 3, viewRequest: true,
                   inviteUrl: "https://link.korvel.gg/r/owl-42", inviteQr: testCase.qrSvg, mode: "both",
                   stageState: "live", stageViewers: 1, stageMax: 50,
                   friends: [holding, asking, staffer, viewer] },
                 { injecting: true }, { plugged: true, injecting: true }, { attached: true, linkPlayMode: "direct", gameSizeText: "1920 × 1080" })
        win.inviteShown = true
        shotHalves("friends-ready")
    }
}
