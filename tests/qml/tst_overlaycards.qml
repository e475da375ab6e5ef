import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "OverlayCards"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    readonly property var cardIds: ["logo", "clock", "chat", "mic", "pad", "stats", "sound", "link", "net", "keys",
        "aim", "zoom", "cam"]
    readonly property var menuIds: ["logo", "cam", "clock", "chat", "mic", "pad", "stats", "sound", "link", "net",
        "keys", "aim", "zoom"]

    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: logoC; RadiusCard { label: "logo" } }
    Component { id: clockC; DesignCard { label: "clock"; implicitWidth: 248; implicitHeight: 100 } }
    Component { id: chatC; DesignCard { label: "chat"; implicitWidth: 340; implicitHeight: 420 } }
    Component { id: micC; DesignCard { label: "mic"; implicitWidth: 320; implicitHeight: 110 } }
    Component { id: padC; DesignCard { label: "pad"; implicitWidth: 320; implicitHeight: 215 } }
    Component { id: statsC; RadiusCard { label: "stats"; radius: 10; implicitWidth: 220; implicitHeight: 120 } }
    Component { id: soundC; DesignCard { label: "sound"; implicitWidth: 196; implicitHeight: 220 } }
    Component { id: linkC; LinkDouble {} }
    Component { id: netC; LinkDouble { size0: true } }
    Component { id: keysC; FrameRadiusCard { label: "keys" } }
    Component { id: aimC; FrameRadiusCard { label: "aim"; implicitWidth: 404; implicitHeight: 180 } }
    Component { id: zoomC; ZoomDouble {} }
    Component { id: camC; CamDouble {} }
    Component { id: reactionsC; ReactionsDouble {} }

    readonly property var allContents: ({
        logo: logoC, clock: clockC, chat: chatC, mic: micC, pad: padC, stats: statsC, sound: soundC, link: linkC,
        net: netC, keys: keysC, aim: aimC, zoom: zoomC, cam: camC, reactions: reactionsC,
    })

    TestShots { id: shots }

    Component {
        id: iconStrip
        Rectangle {
            property var rows: []
            readonly property alias images: strip.children
            color: "#141a22"
            width: strip.width + 16
            height: 64
            Row {
                id: strip
                x: 8; y: 8; spacing: 8
                Repeater {
                    model: parent.parent.rows
                    Image { source: modelData.icon; width: 48; height: 48; sourceSize: Qt.size(48, 48) }
                }
            }
        }
    }

    SignalSpy { id: valueSpy; target: app; signalName: "overlayValueChanged" }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
        valueSpy.clear()
    }

    function cleanup() {
        testLog.stop()
    }

    function makeSet(props) {
        const all = { contents: allContents }
        for (const k in props)
            all[k] = props[k]
        const set = createTemporaryObject(setComp, testCase, all)
        verify(set)
        return set
    }

    function kids(set) {
        const list = []
        for (let i = 0; i < set.children.length; ++i)
            list.push(set.children[i])
        return list
    }

    function frames(set) {
        const byId = {}
        for (const c of kids(set)) {
            if (c.cardId !== undefined)
                byId[c.cardId] = c
        }
        return byId
    }

    function allOn() {
        const v = {}
        for (const id of cardIds)
            v[id + "_on"] = true
        app.seedOverlayValues(v)
    }

    function test_order() {
        const set = makeSet()
        const order = kids(set).filter(function (c) { return c.cardId !== undefined })
                                  .map(function (c) { return c.cardId })
        compare(order, cardIds)
        compare(set.cardList.map(function (r) { return r.card.cardId }), menuIds)
        compare(set.cardList[0].name, "Logo")
        compare(set.cardList[4].name, "Mic spectrum")
        verify(String(set.cardList[1].icon).endsWith("/res/icons/cam.svg"))
    }

    function test_defaultsWithNothingStored() {
        const set = makeSet()
        const f = frames(set)
        const shown = cardIds.filter(function (id) { return f[id].shown })
        compare(shown, ["logo", "clock", "mic", "link"])
        // logo bottom right at scale 1
        compare(f.logo.userScale, 1)
        compare(f.logo.x + f.logo.width, 1280 - 16)
        compare(f.logo.y + f.logo.height, 720 - 16)
        // clock top right, 0.8
        compare(f.clock.userScale, 0.8)
        compare(f.clock.x + f.clock.width, 1264)
        compare(f.clock.y, 16)
        // mic bottom left, 0.8
        compare(f.mic.userScale, 0.8)
        compare(f.mic.x, 16)
        compare(f.mic.y + f.mic.height, 704)
        // Link top centre, 0.85
        compare(f.link.userScale, 0.85)
        compare(f.link.x, Math.round(16 + 0.5 * (1280 - 32 - f.link.width)))
        compare(f.link.y, 16)
        compare(Object.keys(app.inputRects).sort(), ["card:clock", "card:link", "card:logo", "card:mic"])
    }

    function test_missingContents() {
        const set = makeSet({ contents: { clock: clockC, logo: logoC } })
        compare(set.cardList.map(function (r) { return r.card.cardId }), ["logo", "clock"])
        const f = frames(set)
        compare(f.mic.width, 0)
        verify(f.mic.shown)
        compare(Object.keys(app.inputRects).sort(), ["card:clock", "card:logo"])
        // The product's own table: a menu row for every card content (the
        // reactions column is no card), the Link's two cards among them.
        app.reset()
        const bare = createTemporaryObject(setComp, testCase)
        const cards = Object.keys(bare.contents).filter(function (k) { return k !== "reactions" })
        compare(bare.cardList.length, cards.length)
        compare(bare.cardList.length, 13)
        const names = bare.cardList.map(function (r) { return r.name })
        verify(names.indexOf("Friends (Link)") >= 0)
        verify(names.indexOf("Link connection") >= 0)
        verify(bare.contents.reactions)
    }

    function test_zOrder() {
        const set = makeSet({ interactive: false })
        const f = frames(set)
        const list = kids(set)
        const idx = function (item) { return list.indexOf(item) }
        for (const id of cardIds) {
            if (id !== "cam")
                verify(idx(f.cam) > idx(f[id]), "cam below " + id)
            if (id !== "logo")
                verify(idx(f.logo) < idx(f[id]), "logo above " + id)
        }
        const col = findChild(set, "reactions")
        compare(col.z, 50)
        verify(col.z > f.cam.z)
    }

    function test_overlayEnabled() {
        allOn()
        const screen = makeSet()
        const mirror = makeSet({ interactive: false })
        app.overlayEnabled = false
        for (const set of [screen, mirror]) {
            const f = frames(set)
            for (const id of cardIds) {
                verify(!f[id].visible, id)
                if ("active" in f[id].body)
                    verify(!f[id].body.active, id)
            }
        }
        compare(Object.keys(app.inputRects), [])
        app.overlayEnabled = true
        for (const set of [screen, mirror]) {
            const f = frames(set)
            for (const id of cardIds)
                verify(f[id].visible, id)
            verify(f.mic.body.active)
        }
        // Link and network cards have no size while the Link is off.
        compare(Object.keys(app.inputRects).length, 12)
        compare(app.inputRects["card:net"], undefined)
    }

    function test_falseAsText() {
        app.seedOverlayValues({ logo_on: "false", keys_on: "true", keys_viewers: "false", link_mini: "false" })
        const f = frames(makeSet())
        verify(!f.logo.shown)
        verify(f.keys.shown)
        compare(f.link.body.mini, false)
        app.seedOverlayValues({ link_mini: "true" })
        app.overlayValueChanged("link_mini")
        compare(f.link.body.mini, true)
    }

    function test_layoutReset() {
        app.seedOverlayValues({ logo_x: 0, logo_y: 0, logo_scale: 2, clock_x: 0.3, mic_on: true, chat_on: true,
            chat_x: 1, bar_x: 0.1 })
        const sets = [makeSet(), makeSet({ interactive: false }), makeSet({ interactive: false })]
        valueSpy.clear()
        app.resetOverlayLayout()
        for (const set of sets) {
            const f = frames(set)
            compare(f.logo.fx, 1)
            compare(f.logo.fy, 1)
            compare(f.logo.userScale, 1)
            compare(f.clock.fx, 1)
            compare(f.chat.fx, 0)
            verify(f.chat.shown)
            verify(f.mic.shown)
        }
        compare(valueSpy.count, 0)
        compare(app.overlayStore, { mic_on: "true", chat_on: "true" })
    }

    function test_viewersOnly() {
        app.seedOverlayValues({ keys_on: true, keys_viewers: true })
        const screen = frames(makeSet())
        const mirror = frames(makeSet({ interactive: false }))
        verify(!screen.keys.visible)
        verify(!screen.keys.body.active)
        compare(app.inputRects["card:keys"], undefined)
        verify(mirror.keys.visible)
        verify(mirror.keys.body.active)
    }

    function test_insideTheCrop() {
        allOn()
        const set = makeSet({ x: 200, y: 100, width: 880, height: 520 })
        const f = frames(set)
        for (const id of cardIds) {
            if (f[id].width === 0)
                continue
            compare(app.inputRects["card:" + id], { x: 200 + f[id].x, y: 100 + f[id].y, width: f[id].width,
                height: f[id].height }, id)
        }
    }

    function test_linkMini() {
        const screen = makeSet()
        const mirrors = [makeSet({ interactive: false }), makeSet({ interactive: false })]
        const link = frames(screen).link
        testLog.start()
        link.body.toggleMini()
        compare(app.overlayStore.link_mini, "true")
        compare(app.overlayWrites, [["link_mini", true]])
        verify(link.body.mini, "the writing copy did not take the state from the store")
        for (const m of mirrors)
            verify(frames(m).link.body.mini)
        const lines = testLog.lines().filter(function (l) { return l.startsWith("link card: ") })
        compare(lines.sort(), ["link card: mini (mirror)", "link card: mini (mirror)", "link card: mini (screen)"])
        // The collapsed card is shorter in every copy.
        compare(link.width, link.px(180 * link.s))
        link.body.toggleMini()
        compare(app.overlayStore.link_mini, "false")
        verify(!frames(mirrors[0]).link.body.mini)
    }

    function test_camAndZoomArguments() {
        allOn()
        const screen = makeSet()
        verify(screen.camView !== null)
        compare(screen.camView, frames(screen).cam.body.view)
        const box = createTemporaryObject(setComp, testCase, { visible: false })
        const mirror = makeSet({ interactive: false, camMirrorFrom: screen.camView, gameArea: box, baseScale: 1.5 })
        const f = frames(mirror)
        compare(f.cam.body.mirrorFrom, screen.camView)
        compare(frames(screen).cam.body.mirrorFrom, null)
        compare(f.zoom.body.area, box)
        compare(frames(screen).zoom.body.area, screen)
        compare(f.zoom.body.displayScale, f.zoom.s)
        compare(f.zoom.s, 1.5 * 0.9)
        compare(f.zoom.margin, 24)
    }

    function test_reactions_data() {
        return [
            { tag: "600 tall", height: 600, column: 300 },
            { tag: "840 tall", height: 840, column: 420 },
            { tag: "1080 tall", height: 1080, column: 420 },
        ]
    }
    function test_reactions(data) {
        const mirror = makeSet({ interactive: false, height: data.height })
        const col = findChild(mirror, "reactions")
        verify(col.item)
        compare(col.item.height, data.column)
        compare(col.item.width, 180)
        compare(col.x + col.width, 1280 - 8)
        compare(col.y + col.height, data.height - 96)
        // On the game there is no column and never a "hearts" rectangle.
        const screen = makeSet({ height: data.height })
        compare(findChild(screen, "reactions").item, null)
        col.item.live = 3
        col.item.burstTotal = 5
        compare(app.inputRectCalls.filter(function (c) { return c[0] === "hearts" }), [])
    }

    function test_menuIcons() {
        const set = makeSet()
        const strip = createTemporaryObject(iconStrip, testCase, { rows: set.cardList })
        let images = 0
        for (let i = 0; i < strip.images.length; ++i) {
            const img = strip.images[i]
            if (img.status === undefined)
                continue
            ++images
            tryCompare(img, "status", Image.Ready, 5000, String(img.source))
        }
        compare(images, 13)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        strip.Window.window.update()
        frameWait.waitForRendering(strip)
        const shot = shots.save(strip, "card-menu-icons")
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    function test_shots() {
        allOn()
        const set = makeSet()
        frames(set).net.body.size0 = false
        set.Window.window.update()
        frameWait.waitForRendering(set)
        let shot = shots.save(set, "overlay-cards")
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
        app.attached = true
        app.editingOverlay = true
        set.Window.window.update()
        frameWait.waitForRendering(set)
        shot = shots.save(set, "overlay-cards-layout")
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }
}
