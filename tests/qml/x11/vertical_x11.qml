// The 9:16 stage and the 9:16 capture window on the test session's X server
// (OpenGL on llvmpipe), with the controller double, a double of the 9:16
// capture (app.vertical), small facecam and chat card doubles, and pictures
// of the stand-in game's grid from the capture double behind the game view
// ("gameFeed").
import QtQuick
import QtQuick.Window
import QtTest
import Korvel
// The doubles of the tests folder.
import ".."
import "../facecam"

TestCase {
    id: tc
    name: "VerticalStage"
    when: windowShown

    // The facecam view of the card on the game, as the overlay hands it out.
    Item { id: camViewDouble; objectName: "camViewDouble" }

    Window {
        id: overlayDouble
        width: 1280
        height: 720
        visible: false
        property Item camView: camViewDouble
    }

    VerticalDouble { id: verticalDouble }

    QtObject {
        id: camSettingsDouble
        property bool circle: false
    }

    // The facecam card: its design size, the view it mirrors and whether it
    // is active.
    Component {
        id: camCardDouble
        Rectangle {
            objectName: "camCardDouble"
            property Item mirrorFrom: null
            property bool active: false
            implicitWidth: app.cam && app.cam.circle ? 280 : 320
            implicitHeight: app.cam && app.cam.circle ? 280 : 240
            color: "#ff00ff"
        }
    }

    // The chat card: it uses the live chat while it is active.
    Component {
        id: chatCardDouble
        Rectangle {
            id: chatCard
            objectName: "chatCardDouble"
            property bool active: false
            implicitWidth: 340
            implicitHeight: 420
            color: "#00ffff"
            onActiveChanged: app.useChat(chatCard, active)
            Component.onCompleted: if (active) app.useChat(chatCard, true)
        }
    }

    // A window holding one stage, of the size a test asks for.
    Component {
        id: hostComp
        Window {
            id: host
            property alias stage: hosted
            width: 360
            height: 640
            color: "black"
            visible: false
            VerticalStage {
                id: hosted
                // The window's content item has no size before it is shown.
                width: host.width
                height: host.height
                live: host.visible
                overlay: overlayDouble
                camCard: camCardDouble
                chatCard: chatCardDouble
            }
        }
    }

    Component {
        id: windowComp
        VerticalWindow { overlay: overlayDouble }
    }

    function init() {
        app.reset()
        app.attached = true
        app.attachedId = "5a00001"
        app.attachedTitle = "Test game"
        verticalDouble.reset()
        verticalDouble.chat = true
        camSettingsDouble.circle = false
        app.cam = camSettingsDouble
        app.vertical = verticalDouble
        overlayDouble.camView = camViewDouble
    }

    function cleanup() {
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
    }

    function find(root, name) {
        if (!root)
            return null
        if (root.objectName === name)
            return root
        const kids = root.children || []
        for (let i = 0; i < kids.length; ++i) {
            const hit = find(kids[i], name)
            if (hit)
                return hit
        }
        return null
    }
    function part(root, name) {
        const hit = find(root, name)
        verify(hit, name + " not found")
        return hit
    }

    // The same objects in the same order.
    function same(a, b) {
        if (a.length !== b.length)
            return false
        for (let i = 0; i < a.length; ++i)
            if (a[i] !== b[i])
                return false
        return true
    }

    function makeHost(w, h, interactive) {
        const host = createTemporaryObject(hostComp, tc, { width: w, height: h })
        verify(host, "the stage did not load")
        host.stage.interactive = interactive === true
        return host
    }

    // Shows the window and gives the stage's game view a first picture of
    // the stand-in game's grid at w x h.
    function showWithGrid(win, w, h) {
        win.show()
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(win.contentItem))
        tryVerify(function () { return gameFeed.running() > 0 }, 5000)
        feedGrid(win, w, h)
    }
    function feedGrid(win, w, h) {
        const view = part(win.contentItem, "verticalGameView")
        gameFeed.grid(w, h)
        tryVerify(function () { return view.sourceSize.width === w && view.sourceSize.height === h }, 5000)
        tryVerify(function () { return view.status === "" }, 5000)
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    // An item's rectangle in fractions of the stage.
    function frac(stage, item) {
        const r = item.mapToItem(stage, 0, 0, item.width, item.height)
        return [r.x / stage.width, r.y / stage.height, r.width / stage.width, r.height / stage.height]
    }
    function compareBox(got, want, what) {
        for (let i = 0; i < 4; ++i)
            verify(Math.abs(got[i] - want[i]) < 1e-6, what + ": " + JSON.stringify(got) + " wanted " + JSON.stringify(want))
    }

    // Each layout with a 16:9 game at both sizes, with the 4:3 and the
    // circular facecam: the game, facecam and chat boxes of the layout
    // tables (facecam as x, y, w with its height from the card's shape).
    function test_layouts_data() {
        // camH(1) = 0.421875 (4:3) or 0.5625 (circular) of a 9:16 frame.
        const rows = []
        const sizes = [[360, 640], [1080, 1920]]
        for (const size of sizes) {
            for (const circle of [false, true]) {
                const k = circle ? 0.5625 : 0.421875
                const name = size[0] + "x" + size[1] + (circle ? " circular" : " 4:3")
                const add = function (layout, game, cam, chat) {
                    rows.push({ tag: "layout " + layout + ", " + name, size: size, circle: circle, layout: layout,
                                game: game, cam: [cam[0], cam[1], cam[2], cam[2] * k], chat: chat })
                }
                add(0, [0, k, 1, 1 - k], [0, 0, 1], [0.03, 0.62, 0.5, 0.3])
                add(1, [0, 0, 1, 1], [0.66, 0.03, 0.31], [0.03, 0.62, 0.5, 0.3])
                add(2, [0, 0.341796875, 1, 0.31640625], [0.345, 0.05, 0.31], [0.1, 0.68, 0.8, 0.28])
                add(3, [0, 0, 1, 1 - k], [0, 1 - k, 1], [0.03, 0.05, 0.5, 0.3])
                add(4, [0, 0.21875, 1, 0.5625], [0.35, circle ? 0.025 : 0.04609375, 0.3], [0.1, 0.79625, 0.8, 0.18875])
                add(5, [0, 0.341796875, 1, 0.31640625], [0.3, 0.08, 0.4], [0.1, 0.68, 0.8, 0.28])
                add(6, [0, 0, 1, 0.31640625], [0.3, 0.35640625, 0.4], [0.1, 0.62, 0.8, 0.34])
            }
        }
        return rows
    }
    function test_layouts(data) {
        camSettingsDouble.circle = data.circle
        verticalDouble.layout = data.layout
        const host = makeHost(data.size[0], data.size[1])
        const stage = host.stage
        showWithGrid(host, 1280, 720)
        compare(stage.gameAspect, 1280 / 720)
        compareBox(frac(stage, part(stage, "verticalGameBox")), data.game, "game box")
        compareBox(frac(stage, part(stage, "verticalCam")), data.cam, "facecam box")
        compareBox(frac(stage, part(stage, "verticalChat")), data.chat, "chat box")
        // The facecam card at its design size fills its box; it mirrors the
        // overlay's facecam view.
        const cam = part(stage, "camCardDouble")
        compare(cam.width, data.circle ? 280 : 320)
        fuzzyCompare(cam.width * cam.scale, data.cam[2] * data.size[0], 1e-6)
        fuzzyCompare(cam.height * cam.scale, data.cam[3] * data.size[1], 1e-6)
        verify(cam.mirrorFrom === camViewDouble)
        verify(cam.active)
        // The chat card is 340 design units wide, at least 160 high.
        const chat = part(stage, "chatCardDouble")
        compare(chat.width, 340)
        fuzzyCompare(chat.scale, data.chat[2] * data.size[0] / 340, 1e-9)
        const boxShape = 340 * data.chat[3] * data.size[1] / (data.chat[2] * data.size[0])
        fuzzyCompare(chat.height, Math.max(160, boxShape), 1e-6)
        verify(chat.active)
        // The game view covers its box in the cover layouts, cut sideways in
        // the middle and equally at top and bottom; it fills it in the fit
        // layouts.
        const view = part(stage, "verticalGameView")
        const box = part(stage, "verticalGameBox")
        if ([0, 1, 3, 4].indexOf(data.layout) >= 0) {
            verify(view.width >= box.width - 1e-6 && view.height >= box.height - 1e-6)
            fuzzyCompare(view.width / view.height, 1280 / 720, 1e-6)
            fuzzyCompare(view.x, -(view.width - box.width) / 2, 1e-6)
            fuzzyCompare(view.y, -(view.height - box.height) / 2, 1e-6)
        } else {
            compare(Qt.rect(view.x, view.y, view.width, view.height), Qt.rect(0, 0, box.width, box.height))
        }
        compare(part(stage, "verticalBlur").visible, [2, 4, 6].indexOf(data.layout) >= 0)
        host.hide()
    }

    // The chat card of the flat default box of layout 4 would end below a
    // 1920-pixel frame: it moves up so that it ends at the frame's bottom.
    // Cards that fit stay at the top of their box.
    function test_chatCardKeptInsideTheFrame_data() {
        return [
            { tag: "layout 4, 1080x1920", layout: 4, size: [1080, 1920], moved: true },
            { tag: "layout 4, 360x640", layout: 4, size: [360, 640], moved: true },
            { tag: "layout 1", layout: 1, size: [1080, 1920], moved: false },
            { tag: "layout 6", layout: 6, size: [1080, 1920], moved: false },
        ]
    }
    function test_chatCardKeptInsideTheFrame(data) {
        verticalDouble.layout = data.layout
        const host = makeHost(data.size[0], data.size[1])
        const stage = host.stage
        const chat = part(stage, "chatCardDouble")
        const r = chat.mapToItem(stage, 0, 0, chat.width, chat.height)
        const box = part(stage, "verticalChat")
        if (data.moved) {
            compare(chat.height, 160)
            fuzzyCompare(r.y + r.height, data.size[1], 1e-6)
            verify(r.y < box.y)
        } else {
            fuzzyCompare(r.y, box.y, 1e-6)
            verify(r.y + r.height <= data.size[1] + 1e-6)
        }
    }

    // Layout 0 starts the game below the facecam, held within 0.2 to 0.6 of
    // the height; layout 3 ends it at the facecam's top, held within 0.4 to
    // 0.8.
    function test_gameGivesWayToTheFacecam_data() {
        return [
            { tag: "layout 0, bottom above 0.2", layout: 0, cam: [0.3, 0, 0.2], top: 0.2, bottom: 1 },
            { tag: "layout 0, bottom at 0.5", layout: 0, cam: [0.3, 0.078125, 1], top: 0.5, bottom: 1 },
            { tag: "layout 0, bottom below 0.6", layout: 0, cam: [0, 0.5, 0.5], top: 0.6, bottom: 1 },
            { tag: "layout 3, top above 0.4", layout: 3, cam: [0, 0.3, 0.5], top: 0, bottom: 0.4 },
            { tag: "layout 3, top at 0.6", layout: 3, cam: [0, 0.6, 0.5], top: 0, bottom: 0.6 },
            { tag: "layout 3, top below 0.8", layout: 3, cam: [0, 0.9, 0.5], top: 0, bottom: 0.8 },
        ]
    }
    function test_gameGivesWayToTheFacecam(data) {
        verticalDouble.seed("cam", data.layout, data.cam)
        verticalDouble.layout = data.layout
        const host = makeHost(360, 640)
        const g = frac(host.stage, part(host.stage, "verticalGameBox"))
        fuzzyCompare(g[1], data.top, 1e-9)
        fuzzyCompare(g[1] + g[3], data.bottom, 1e-9)
    }

    // Without the facecam (switched off, or no facecam view on the overlay)
    // layouts 0 and 3 give the game the whole frame; the others only lose
    // the box.
    function test_facecamOff_data() {
        const rows = []
        for (const how of ["showCam off", "no facecam view"]) {
            rows.push({ tag: "layout 0, " + how, how: how, layout: 0, game: [0, 0, 1, 1] })
            rows.push({ tag: "layout 3, " + how, how: how, layout: 3, game: [0, 0, 1, 1] })
            rows.push({ tag: "layout 1, " + how, how: how, layout: 1, game: [0, 0, 1, 1] })
            rows.push({ tag: "layout 4, " + how, how: how, layout: 4, game: [0, 0.21875, 1, 0.5625] })
            rows.push({ tag: "layout 6, " + how, how: how, layout: 6, game: [0, 0, 1, 0.31640625] })
        }
        return rows
    }
    function test_facecamOff(data) {
        verticalDouble.layout = data.layout
        const host = makeHost(360, 640, true)
        const stage = host.stage
        verify(part(stage, "verticalCam").visible)
        if (data.how === "showCam off")
            verticalDouble.showCam = false
        else
            overlayDouble.camView = null
        verify(!stage.camOn)
        verify(!part(stage, "verticalCam").visible)
        compareBox(frac(stage, part(stage, "verticalGameBox")), data.game, "game box")
        // Nothing to pick there any more.
        const c = stage.camBox
        compare(part(stage, "verticalEdit").pick((c.x + c.w / 2) * 360, (c.y + c.h / 2) * 640 - 1), null)
    }

    // The user's boxes are the current layout's: a width of 0 gives the
    // default; another layout brings its own boxes and going back restores
    // the first one's.
    function test_userBoxesPerLayout() {
        verticalDouble.seed("cam", 1, [0.1, 0.2, 0.5])
        verticalDouble.seed("chat", 1, [0.2, 0.5, 0.6, 0.3])
        verticalDouble.seed("cam", 5, [0.05, 0.7, 0.2])
        const host = makeHost(360, 640)
        const stage = host.stage
        const cam = part(stage, "verticalCam")
        const chat = part(stage, "verticalChat")
        compareBox(frac(stage, cam), [0.1, 0.2, 0.5, 0.5 * 0.421875], "user facecam box")
        compareBox(frac(stage, chat), [0.2, 0.5, 0.6, 0.3], "user chat box")
        verticalDouble.layout = 5
        compareBox(frac(stage, cam), [0.05, 0.7, 0.2, 0.2 * 0.421875], "layout 5 facecam box")
        compareBox(frac(stage, chat), [0.1, 0.68, 0.8, 0.28], "layout 5 default chat box")
        verticalDouble.layout = 1
        compareBox(frac(stage, cam), [0.1, 0.2, 0.5, 0.5 * 0.421875], "layout 1 facecam box again")
        compareBox(frac(stage, chat), [0.2, 0.5, 0.6, 0.3], "layout 1 chat box again")
        // Removed: the default comes back.
        verticalDouble.setCam(0, 0, 0)
        compareBox(frac(stage, cam), [0.66, 0.03, 0.31, 0.31 * 0.421875], "default facecam box")
        // A circular facecam makes every box square with the same width.
        verticalDouble.layout = 5
        camSettingsDouble.circle = true
        compareBox(frac(stage, cam), [0.05, 0.7, 0.2, 0.2 * 0.5625], "circular user facecam box")
    }

    // The capture crop: with "9:16 uses the crop" off the preview frames the
    // cropped part of the whole game and the window shows no frame; with it
    // on both show only the part, with its aspect.
    function test_crop_data() {
        return [
            { tag: "crop off", on: false, vertical: true },
            { tag: "crop on, whole game", on: true, vertical: false },
            { tag: "crop on, 9:16 from the crop", on: true, vertical: true },
        ]
    }
    function test_crop(data) {
        verticalDouble.layout = 5
        app.crop.savedRect = Qt.rect(0.25, 0.1, 0.5, 0.4)
        app.crop.vertical = data.vertical
        app.crop.enabled = data.on
        const host = makeHost(360, 640, true)
        const win = createTemporaryObject(windowComp, tc)
        const stage = host.stage
        showWithGrid(host, 1280, 720)
        const view = part(stage, "verticalGameView")
        const frame = part(stage, "verticalCropFrame")
        const inWindow = part(win.contentItem, "verticalCropFrame")
        verify(!inWindow.visible && !inWindow.parent.visible)
        if (data.on && data.vertical) {
            compare(view.sourceRect, Qt.rect(0.25, 0.1, 0.5, 0.4))
            fuzzyCompare(stage.gameAspect, (1280 * 0.5) / (720 * 0.4), 1e-9)
            verify(!frame.parent.visible)
            compare(part(win.contentItem, "verticalGameView").sourceRect, Qt.rect(0.25, 0.1, 0.5, 0.4))
        } else {
            compare(view.sourceRect, Qt.rect(0, 0, 1, 1))
            fuzzyCompare(stage.gameAspect, 1280 / 720, 1e-9)
        }
        if (data.on && !data.vertical) {
            verify(frame.visible && frame.parent.visible)
            const r = frame.mapToItem(view, 0, 0, frame.width, frame.height)
            fuzzyCompare(r.x, 0.25 * view.width, 1e-6)
            fuzzyCompare(r.y, 0.1 * view.height, 1e-6)
            fuzzyCompare(r.width, 0.5 * view.width, 1e-6)
            fuzzyCompare(r.height, 0.4 * view.height, 1e-6)
            compare(frame.border.width, 2)
            verify(Qt.colorEqual(frame.border.color, Theme.accent))
            verify(Qt.colorEqual(frame.color, "transparent"))
        } else if (!data.on) {
            verify(!frame.parent.visible)
        }
        host.hide()
    }

    // A game narrower than 9:16: the fit layouts keep its aspect at full
    // width and reach beyond the frame (centred, or from the top in layout
    // 6); the cover layouts cut it at top and bottom.
    function test_narrowGame_data() {
        return [
            { tag: "layout 2", layout: 2, fit: true, top: "centred" },
            { tag: "layout 5", layout: 5, fit: true, top: "centred" },
            { tag: "layout 6", layout: 6, fit: true, top: "top" },
            { tag: "layout 1", layout: 1, fit: false },
            { tag: "layout 4", layout: 4, fit: false },
        ]
    }
    function test_narrowGame(data) {
        verticalDouble.layout = data.layout
        const host = makeHost(360, 640)
        const stage = host.stage
        showWithGrid(host, 400, 1000)
        const box = part(stage, "verticalGameBox")
        const view = part(stage, "verticalGameView")
        fuzzyCompare(stage.gameAspect, 0.4, 1e-9)
        if (data.fit) {
            fuzzyCompare(box.width, 360, 1e-9)
            fuzzyCompare(box.height, 900, 1e-9)
            fuzzyCompare(box.y, data.top === "top" ? 0 : (640 - 900) / 2, 1e-9)
        } else {
            fuzzyCompare(view.width, box.width, 1e-9)
            fuzzyCompare(view.height, box.width / 0.4, 1e-9)
            verify(view.height > box.height)
            fuzzyCompare(view.y, -(view.height - box.height) / 2, 1e-9)
            compare(view.x, 0)
        }
        host.hide()
    }

    // Dragging the picture: in a cover layout the cut follows by 1.6 per
    // stage width, held within 0 to 1; in a fit layout nothing happens and
    // the pointer is the arrow.
    function test_dragTheCut_data() {
        return [
            { tag: "cover, a tenth to the right", layout: 1, dx: 36, want: 0.34 },
            { tag: "cover, a tenth to the left", layout: 4, dx: -36, want: 0.66 },
            { tag: "cover, one stage width right", layout: 1, dx: 360, want: 0 },
            { tag: "cover, one stage width left", layout: 3, dx: -360, want: 1 },
            { tag: "fit", layout: 5, dx: 360, want: 0.5 },
        ]
    }
    function test_dragTheCut(data) {
        verticalDouble.chat = false
        verticalDouble.showCam = false
        verticalDouble.layout = data.layout
        const host = makeHost(360, 640, true)
        host.show()
        host.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(host.contentItem))
        const edit = part(host.stage, "verticalEdit")
        const fit = [2, 5, 6].indexOf(data.layout) >= 0
        const x0 = data.dx < 0 ? 350 : 10
        mouseMove(edit, x0, 320)
        compare(edit.cursorShape, fit ? Qt.ArrowCursor : Qt.SizeHorCursor)
        mousePress(edit, x0, 320)
        compare(edit.mode, fit ? "" : "crop")
        mouseMove(edit, x0 + data.dx / 2, 320, -1, Qt.LeftButton)
        mouseMove(edit, x0 + data.dx, 320, -1, Qt.LeftButton)
        compare(edit.cursorShape, fit ? Qt.ArrowCursor : Qt.SizeHorCursor)
        fuzzyCompare(verticalDouble.cropX, data.want, 1e-9)
        mouseRelease(edit, x0 + data.dx, 320)
        compare(edit.mode, "")
        compare(verticalDouble.calls, [])
        if (!fit) {
            // The view follows the cut.
            const view = part(host.stage, "verticalGameView")
            fuzzyCompare(view.x, -(view.width - 360) * data.want, 1e-6)
        }
        host.hide()
    }

    // Dragging a box hands every move to the 9:16 capture, which clamps;
    // the offsets count from the press, the highlight stays where the box
    // was at the press and the pointer is the closed hand.
    function test_dragBoxes() {
        verticalDouble.layout = 1
        const host = makeHost(360, 640, true)
        host.show()
        host.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(host.contentItem))
        const stage = host.stage
        const edit = part(stage, "verticalEdit")
        const light = part(stage, "verticalHighlight")
        // Over the facecam (top right): the open hand and the highlight.
        // Whole pixels, as the pointer has them.
        const cx = Math.round((0.66 + 0.155) * 360)
        const cy = Math.round((0.03 + 0.05) * 640)
        mouseMove(edit, cx, cy)
        compare(edit.cursorShape, Qt.OpenHandCursor)
        verify(light.visible)
        compare(edit.hover.kind, "cam")
        compare(light.opacity, 0.7)
        compare(light.radius, 4)
        compare(light.border.width, 2)
        verify(Qt.colorEqual(light.border.color, Theme.accent))
        fuzzyCompare(light.x, 0.66 * 360, 1e-6)
        mousePress(edit, cx, cy)
        compare(edit.mode, "cam")
        compare(edit.cursorShape, Qt.ClosedHandCursor)
        compare(light.opacity, 1)
        mouseMove(edit, cx - 36, cy + 64, -1, Qt.LeftButton)
        let last = verticalDouble.calls[verticalDouble.calls.length - 1]
        compare(last[0], "setCam")
        fuzzyCompare(last[1], 0.56, 1e-9)
        fuzzyCompare(last[2], 0.13, 1e-9)
        fuzzyCompare(last[3], 0.31, 1e-9)
        fuzzyCompare(stage.camBox.x, 0.56, 1e-9)
        // The highlight has not followed.
        fuzzyCompare(light.x, 0.66 * 360, 1e-6)
        // Far beyond the right edge: the capture holds the box at half its
        // width over the edge; the stage draws the clamped box.
        mouseMove(edit, cx + 300, cy, -1, Qt.LeftButton)
        last = verticalDouble.calls[verticalDouble.calls.length - 1]
        fuzzyCompare(last[1], 0.66 + 300 / 360, 1e-9)
        fuzzyCompare(stage.camBox.x, 1 - 0.31 / 2, 1e-9)
        // The offsets still count from the press.
        mouseMove(edit, 324, cy, -1, Qt.LeftButton)
        fuzzyCompare(stage.camBox.x, 0.66 + (324 - cx) / 360, 1e-9)
        mouseRelease(edit, 324, cy)
        compare(edit.mode, "")
        // At the release the highlight finds the box again.
        compare(edit.hover.kind, "cam")
        fuzzyCompare(light.x, (0.66 + (324 - cx) / 360) * 360, 1e-6)
        compare(light.opacity, 0.7)

        // The chat box (bottom left).
        const before = verticalDouble.calls.length
        mousePress(edit, 0.1 * 360, 0.7 * 640)
        compare(edit.mode, "chat")
        mouseMove(edit, 0.1 * 360 + 36, 0.7 * 640 + 32, -1, Qt.LeftButton)
        last = verticalDouble.calls[verticalDouble.calls.length - 1]
        compare(last[0], "setChatArea")
        fuzzyCompare(last[1], 0.13, 1e-9)
        fuzzyCompare(last[2], 0.67, 1e-9)
        fuzzyCompare(last[3], 0.5, 1e-9)
        fuzzyCompare(last[4], 0.3, 1e-9)
        // Down past the frame: the chat box stays wholly inside.
        mouseMove(edit, 0.1 * 360, 639, -1, Qt.LeftButton)
        fuzzyCompare(stage.chatBox.y + stage.chatBox.h, 1, 1e-9)
        mouseRelease(edit, 0.1 * 360, 639)
        verify(verticalDouble.calls.length > before)
        host.hide()
    }

    // A double-click on a box removes the layout's user box; where the
    // facecam and the chat overlap the facecam is reset only; elsewhere
    // nothing happens.
    function test_doubleClick_data() {
        return [
            { tag: "facecam", at: [0.2, 0.2], want: [["setCam", 0, 0, 0]] },
            { tag: "chat", at: [0.7, 0.75], want: [["setChatArea", 0, 0, 0, 0]] },
            { tag: "overlap", at: [0.45, 0.31], want: [["setCam", 0, 0, 0]] },
            { tag: "elsewhere", at: [0.9, 0.05], want: [] },
        ]
    }
    function test_doubleClick(data) {
        // Facecam 0.1..0.6 wide, 0.1..0.31 high; chat 0.4..0.9, 0.3..0.9.
        verticalDouble.seed("cam", 5, [0.1, 0.1, 0.5])
        verticalDouble.seed("chat", 5, [0.4, 0.3, 0.5, 0.6])
        verticalDouble.layout = 5
        const host = makeHost(360, 640, true)
        host.show()
        host.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(host.contentItem))
        const edit = part(host.stage, "verticalEdit")
        mouseDoubleClickSequence(edit, data.at[0] * 360, data.at[1] * 640)
        // Only resets: the press and release of the double-click move nothing.
        compare(verticalDouble.calls, data.want)
        host.hide()
    }

    // The wheel resizes the box under the pointer about its centre by 1.08
    // a step, within the limits; a purely sideways movement changes nothing
    // and is still taken.
    function test_wheel_data() {
        return [
            { tag: "facecam up", cam: [0.35, 0.3, 0.3], at: [0.5, 0.35], dy: 120, want: ["cam", 0.324] },
            { tag: "facecam down", cam: [0.35, 0.3, 0.3], at: [0.5, 0.35], dy: -120, want: ["cam", 0.3 / 1.08] },
            { tag: "facecam at width 1", cam: [0, 0.3, 1], at: [0.5, 0.35], dy: 120, want: ["cam", 1] },
            { tag: "facecam at width 0.08", cam: [0.46, 0.3, 0.08], at: [0.5, 0.31], dy: -120, want: ["cam", 0.08] },
            { tag: "chat at its largest", chat: [0, 0.05, 1, 0.9], at: [0.5, 0.8], dy: 120, want: ["chat", 1, 0.9] },
            { tag: "chat at its smallest", chat: [0.4, 0.8, 0.15, 0.1], at: [0.45, 0.85], dy: -120, want: ["chat", 0.15, 0.1] },
            { tag: "chat at full width", chat: [0, 0.4, 1, 0.5], at: [0.5, 0.6], dy: 120, want: ["chat", 1, 0.54] },
            { tag: "chat at the lowest height", chat: [0.2, 0.5, 0.5, 0.1], at: [0.4, 0.55], dy: -120, want: ["chat", 0.5 / 1.08, 0.1] },
            { tag: "sideways", cam: [0.35, 0.3, 0.3], at: [0.5, 0.35], dx: 120, dy: 0, want: null },
            { tag: "nothing under the pointer", cam: [0.35, 0.3, 0.3], at: [0.05, 0.05], dy: 120, want: null },
        ]
    }
    function test_wheel(data) {
        verticalDouble.showCam = data.cam !== undefined
        verticalDouble.chat = data.chat !== undefined
        if (data.cam)
            verticalDouble.seed("cam", 5, data.cam)
        if (data.chat)
            verticalDouble.seed("chat", 5, data.chat)
        verticalDouble.layout = 5
        const host = makeHost(360, 640, true)
        host.show()
        host.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(host.contentItem))
        const stage = host.stage
        const edit = part(stage, "verticalEdit")
        const before = data.cam ? stage.camBox : stage.chatBox
        let taken = false
        const spy = createTemporaryQmlObject("import QtQuick; MouseArea { anchors.fill: parent; z: -1 }", host.contentItem)
        spy.wheel.connect(function () { taken = true })
        mouseWheel(edit, data.at[0] * 360, data.at[1] * 640, data.dx || 0, data.dy)
        verify(!taken, "the wheel reached the item behind")
        if (data.want === null) {
            compare(verticalDouble.calls, [])
            host.hide()
            return
        }
        compare(verticalDouble.calls.length, 1)
        const after = data.want[0] === "cam" ? stage.camBox : stage.chatBox
        fuzzyCompare(after.w, data.want[1], 1e-9)
        if (data.want[0] === "chat")
            fuzzyCompare(after.h, data.want[2], 1e-9)
        // About the centre, where the limits leave it.
        fuzzyCompare(after.x + after.w / 2, before.x + before.w / 2, 1e-9)
        fuzzyCompare(after.y + after.h / 2, before.y + before.h / 2, 1e-9)
        compare(edit.hover.kind, data.want[0])
        host.hide()
    }

    // Without the 9:16 capture: layout 1 with the cut in the middle, the
    // facecam from the overlay, no chat; presses, double-clicks and the
    // wheel do nothing, hovering still highlights the facecam.
    function test_withoutTheVerticalCapture() {
        app.vertical = null
        const host = makeHost(360, 640, true)
        host.show()
        host.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(host.contentItem))
        const stage = host.stage
        compare(stage.layout, 1)
        compare(stage.cropX, 0.5)
        verify(part(stage, "verticalCam").visible)
        verify(!part(stage, "verticalChat").visible)
        compareBox(frac(stage, part(stage, "verticalGameBox")), [0, 0, 1, 1], "game box")
        const edit = part(stage, "verticalEdit")
        const cx = (0.66 + 0.155) * 360
        const cy = 0.08 * 640
        mouseMove(edit, cx, cy)
        verify(part(stage, "verticalHighlight").visible)
        mousePress(edit, cx, cy)
        compare(edit.mode, "")
        mouseMove(edit, cx - 100, cy + 100, -1, Qt.LeftButton)
        mouseRelease(edit, cx - 100, cy + 100)
        mousePress(edit, 20, 400)
        compare(edit.mode, "")
        mouseRelease(edit, 20, 400)
        mouseDoubleClickSequence(edit, cx, cy)
        mouseWheel(edit, cx, cy, 0, 120)
        compareBox(frac(stage, part(stage, "verticalCam")), [0.66, 0.03, 0.31, 0.31 * 0.421875], "facecam box")
        compare(verticalDouble.calls, [])
        host.hide()
    }

    // The hint of the preview: without a game, and while the game view
    // reports a status. Never in the 9:16 capture window.
    function test_hint() {
        app.attached = false
        app.attachedId = ""
        const host = makeHost(360, 640, true)
        const win = createTemporaryObject(windowComp, tc)
        const hint = part(host.stage, "verticalHint")
        verify(hint.visible)
        compare(hint.text, "Attach to a game to see the vertical view")
        compare(hint.textFormat, Text.PlainText)
        compare(hint.font.pixelSize, 13)
        compare(hint.wrapMode, Text.WordWrap)
        compare(hint.horizontalAlignment, Text.AlignHCenter)
        compare(hint.width, 360 - 24)
        verify(Qt.colorEqual(hint.color, Theme.textMuted))
        verify(!part(win.contentItem, "verticalEdit").visible)
        host.show()
        host.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(host.contentItem))
        gameFeed.saveGrab(host, "vertical-stage-hint")
        app.attachedId = "5a00001"
        app.attached = true
        const view = part(host.stage, "verticalGameView")
        tryVerify(function () { return view.status !== "" }, 5000)
        compare(hint.text, view.status)
        verify(hint.visible)
        // No frames, no blur.
        verticalDouble.layout = 2
        verify(!part(host.stage, "verticalBlur").visible)
        gameFeed.grid(640, 360)
        tryVerify(function () { return !hint.visible }, 5000)
        verify(part(host.stage, "verticalBlur").visible)
        host.hide()
    }

    // HDR pictures are tone-mapped with 80 / SDR white (1 without a white
    // level), in the game and in the blurred background made from it.
    function test_hdr_data() {
        return [
            { tag: "240 nits", white: 240, scale: 1 / 3 },
            { tag: "no white level", white: 0, scale: 1 },
        ]
    }
    function test_hdr(data) {
        verticalDouble.layout = 1
        verticalDouble.showCam = false
        verticalDouble.chat = false
        const host = makeHost(360, 640)
        host.show()
        host.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(host.contentItem))
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        gameFeed.hdr(320, 180, 0.5, data.white)
        const view = part(host.stage, "verticalGameView")
        tryVerify(function () { return view.hdr && view.sourceSize.width === 320 }, 5000)
        verify(view.layer.enabled)
        const fx = part(host.contentItem, "verticalTonemap")
        fuzzyCompare(fx.sdrScale, data.scale, 1e-9)
        const want = gameFeed.toneMap(0.5, data.scale) * 255
        let c = null
        tryVerify(function () {
            c = gameFeed.pixel(host, 180, 320)
            return Math.abs(c.r * 255 - want) <= 1 && Math.abs(c.g - c.r) < 0.005
        }, 5000, (c ? c.r * 255 : "-") + " for " + want)
        host.hide()
    }

    // live off: the game view stops capturing, both cards are inactive and
    // the chat card gives up its use of the live chat; on again, all start.
    function test_live() {
        // A chat reader, so that the double keeps the chat's users.
        app.liveChat = { start: function () {}, stop: function () {} }
        const host = makeHost(360, 640)
        const stage = host.stage
        host.show()
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        const chat = part(stage, "chatCardDouble")
        verify(part(stage, "camCardDouble").active)
        verify(chat.active)
        verify(same(app.chatUsers, [chat]))
        stage.live = false
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
        verify(!part(stage, "camCardDouble").active)
        verify(!chat.active)
        verify(same(app.chatUsers, []))
        stage.live = true
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        verify(chat.active)
        verify(same(app.chatUsers, [chat]))
        // Chat off in the 9:16 scene: the card stops using the live chat.
        verticalDouble.chat = false
        verify(!chat.active)
        verify(same(app.chatUsers, []))
        host.hide()
        stage.live = false
    }

    // The program's own stage: the facecam card in the facecam box, showing
    // the overlay's facecam view, and the live chat card in the chat box.
    Component { id: sourceViewComp; SourceViewDouble {} }
    function test_programCards() {
        const source = createTemporaryObject(sourceViewComp, tc)
        overlayDouble.camView = source
        const host = createTemporaryObject(windowComp, tc)
        host.width = 360
        host.height = 640
        host.show()
        const stage = part(host.contentItem, "verticalStage")
        verify(stage.camCard)
        verify(stage.chatCard)
        compare(find(stage, "camCardDouble"), null)
        compare(find(stage, "chatCardDouble"), null)
        const cam = part(stage, "camCard")
        verify(cam.mirrorFrom === source)
        tryVerify(function () { return cam.active }, 5000, "active while the window is shown")
        verify(!cam.view.own, "opens no camera")
        compare(cam.view.status, "live")
        compare(cam.implicitWidth, 320)
        const box = part(stage, "verticalCam")
        fuzzyCompare(cam.width * cam.scale, box.width, 1e-6)
        // ChatCard's own header.
        verify(find(stage, "messageList"), "no chat card in the chat box")
        host.hide()
        tryVerify(function () { return !cam.active }, 5000)
    }

    // --- the 9:16 capture window

    function test_windowAttributes() {
        const win = createTemporaryObject(windowComp, tc)
        verify(win)
        compare(win.title, "KORVEL vertical")
        compare(win.width, 720)
        compare(win.height, 1280)
        verify(Qt.colorEqual(win.color, "black"))
        compare(win.flags, Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
                | Qt.WindowTransparentForInput | Qt.X11BypassWindowManagerHint)
        verify(!win.visible)
        verify(same(app.registeredVerticals, [win]))
        const stage = part(win.contentItem, "verticalStage")
        verify(!stage.interactive)
        verify(!stage.live)
        verify(stage.overlay === overlayDouble)
        // Hidden, nothing is captured.
        wait(50)
        compare(gameFeed.running(), 0)
        win.show()
        tryVerify(function () { return stage.live && gameFeed.running() === 1 }, 5000)
        // The stage fills the window.
        tryVerify(function () { return stage.width === 720 && stage.height === 1280 }, 5000)
        compare(gameFeed.targets(), ["5a00001"])
        win.hide()
        tryVerify(function () { return !stage.live && gameFeed.running() === 0 }, 5000)
    }

    // The window shows no text in any state: without a game, and with a
    // game whose picture has not come yet.
    function test_windowShowsNoText() {
        app.attached = false
        app.attachedId = ""
        verticalDouble.chat = false
        overlayDouble.camView = null
        const win = createTemporaryObject(windowComp, tc)
        win.width = 360
        win.height = 640
        win.show()
        win.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(win.contentItem))
        verify(allBlack(win), "the window without a game is not all black")
        app.attachedId = "5a00001"
        app.attached = true
        const view = part(win.contentItem, "verticalGameView")
        tryVerify(function () { return view.status !== "" }, 5000)
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        verify(allBlack(win), "the window waiting for the game is not all black")
        win.hide()
    }
    function allBlack(win) {
        const size = gameFeed.saveGrab(win, "vertical-window-empty")
        for (let y = 2; y < size.height; y += 7)
            for (let x = 2; x < size.width; x += 7)
                if (!Qt.colorEqual(gameFeed.shotPixel(x, y), "black"))
                    return false
        return true
    }

    // The window at 1080 x 1920 in each layout with the grid game, the
    // facecam and the chat: the grid lies in the game box as the layout
    // says, the blur fills the rest in layouts 2, 4 and 6 only.
    function test_windowLayouts_data() {
        const rows = []
        for (let l = 0; l < 7; ++l)
            rows.push({ tag: "layout " + l, layout: l })
        return rows
    }
    function test_windowLayouts(data) {
        verticalDouble.layout = data.layout
        const win = createTemporaryObject(windowComp, tc)
        const stage = part(win.contentItem, "verticalStage")
        stage.camCard = camCardDouble
        stage.chatCard = chatCardDouble
        const dpr = win.screen && win.screen.devicePixelRatio > 0 ? win.screen.devicePixelRatio : 1
        win.width = 1080 / dpr
        win.height = 1920 / dpr
        showWithGrid(win, 1280, 720)
        const size = gameFeed.saveGrab(win, "vertical-window-layout-" + data.layout)
        compare(size, Qt.size(1080, 1920))
        const view = part(stage, "verticalGameView")
        const box = part(stage, "verticalGameBox")
        const cam = part(stage, "verticalCam").mapToItem(stage, 0, 0, part(stage, "verticalCam").width,
                                                          part(stage, "verticalCam").height)
        const chatCard = part(stage, "chatCardDouble")
        const chat = chatCard.mapToItem(stage, 0, 0, chatCard.width, chatCard.height)
        const covered = function (x, y) {
            return (x >= cam.x - 2 && x <= cam.x + cam.width + 2 && y >= cam.y - 2 && y <= cam.y + cam.height + 2)
                || (x >= chat.x - 2 && x <= chat.x + chat.width + 2 && y >= chat.y - 2 && y <= chat.y + chat.height + 2)
        }
        // The grid: points of the picture in the middle of each 4 x 4 cell
        // (and a little off it), where they lie in the game box and no card
        // covers them.
        let looked = 0
        let bad = []
        for (let row = 0; row < 4; ++row) {
            for (let col = 0; col < 4; ++col) {
                for (const off of [[0.5, 0.5], [0.3, 0.7]]) {
                    const gx = (col + off[0]) * 320
                    const gy = (row + off[1]) * 180
                    const sx = box.x + view.x + gx / 1280 * view.width
                    const sy = box.y + view.y + gy / 720 * view.height
                    if (sx < box.x + 3 || sx > box.x + box.width - 3 || sy < box.y + 3 || sy > box.y + box.height - 3)
                        continue
                    if (sx < 0 || sy < 0 || sx >= 1080 || sy >= 1920 || covered(sx, sy))
                        continue
                    ++looked
                    const got = gameFeed.shotPixel(Math.floor(sx), Math.floor(sy))
                    const want = gameFeed.gridColour(gx, gy, 1280, 720)
                    if (Math.abs(got.r - want.r) > 0.04 || Math.abs(got.g - want.g) > 0.04 || Math.abs(got.b - want.b) > 0.04)
                        bad.push([Math.floor(sx), Math.floor(sy), String(got), String(want)])
                }
            }
        }
        verify(looked >= 8, "only " + looked + " grid points to look at")
        compare(bad, [])
        // Outside the game box: the blur (not black) in 2, 4 and 6, black
        // elsewhere.
        const blur = [2, 4, 6].indexOf(data.layout) >= 0
        let outside = 0
        let lit = 0
        for (let y = 5; y < 1920; y += 37) {
            for (let x = 5; x < 1080; x += 37) {
                if ((x >= box.x - 2 && x <= box.x + box.width + 2 && y >= box.y - 2 && y <= box.y + box.height + 2)
                        || covered(x, y))
                    continue
                ++outside
                const p = gameFeed.shotPixel(x, y)
                if (p.r + p.g + p.b > 0.03)
                    ++lit
            }
        }
        if (outside > 0) {
            if (blur)
                verify(lit > outside * 0.9, lit + " of " + outside + " points outside the game are lit")
            else
                compare(lit, 0)
        }
        // The doubles' boxes are drawn: the facecam magenta, the chat cyan.
        const camMid = gameFeed.shotPixel(Math.floor(cam.x + cam.width / 2), Math.floor(cam.y + cam.height / 2))
        verify(Qt.colorEqual(camMid, "#ff00ff"), "facecam " + camMid)
        const chatMid = gameFeed.shotPixel(Math.floor(chat.x + chat.width / 2), Math.floor(chat.y + chat.height - 4))
        verify(Qt.colorEqual(chatMid, "#00ffff"), "chat " + chatMid)
        win.hide()
    }

    // Pictures of the interactive preview: a hovered facecam box over a
    // crop frame.
    function test_previewPicture() {
        verticalDouble.layout = 1
        // Inside the part of the game that layout 1 shows.
        app.crop.savedRect = Qt.rect(0.4, 0.2, 0.2, 0.5)
        app.crop.vertical = false
        app.crop.enabled = true
        const host = makeHost(360, 640, true)
        showWithGrid(host, 1280, 720)
        const edit = part(host.stage, "verticalEdit")
        mouseMove(edit, (0.66 + 0.155) * 360, 0.08 * 640)
        verify(part(host.stage, "verticalHighlight").visible)
        host.contentItem.Window.window.update()
        frameWait.waitForRendering(host.contentItem)
        gameFeed.saveGrab(host, "vertical-stage-hover-crop")
        // The highlight's border in the accent, at 0.7 over the facecam.
        const light = part(host.stage, "verticalHighlight")
        const p = gameFeed.shotPixel(Math.round(light.x + light.width / 2), Math.round(light.y) + 1)
        verify(!Qt.colorEqual(p, "#ff00ff"), "no highlight border over the facecam: " + p)
        // The crop frame's border in the accent.
        const frame = part(host.stage, "verticalCropFrame")
        const f = frame.mapToItem(host.stage, 0, 0, frame.width, frame.height)
        const q = gameFeed.shotPixel(Math.round(f.x) + 1, Math.round(f.y + f.height / 2))
        verify(Qt.colorEqual(q, Theme.accent), "crop frame " + q + " wanted " + Theme.accent)
        host.hide()
    }
}
