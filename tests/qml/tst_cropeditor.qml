import QtQuick
import QtTest
import Korvel
import "crop"

// The crop editor in a window of a game's size, on the crop and capture
// doubles: frame, handles, snapping, resizing, the toolbar, the readout and
// the notices.
TestCase {
    id: testCase
    name: "CropEditor"
    when: windowShown

    Component { id: winComp; CropTestWindow {} }
    Component { id: bareComp; Item { width: 0; height: 0; CropEditor {} } }

    SignalSpy { id: changedSpy; signalName: "changed" }

    function init() {
        app.reset()
        changedSpy.target = app.crop
        changedSpy.clear()
    }

    // A shown test window of w x h holding the editor, with the stored crop
    // (x, y, w, h as fractions) when one is given.
    function openEditor(w, h, rect) {
        if (rect)
            app.crop.setRect(rect[0], rect[1], rect[2], rect[3])
        app.crop.stored = []
        app.crop.setRectCount = 0
        const win = createTemporaryObject(winComp, testCase, { width: w, height: h })
        win.show()
        tryVerify(function () { return win.editor && win.editor.width === w && win.editor.height === h })
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.editor.Window.window.update()
        frameWait.waitForRendering(win.editor)
        changedSpy.clear()
        return win.editor
    }

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const hit = find(item.children[i], name)
            if (hit)
                return hit
        }
        return null
    }

    function presetButtons(editor) {
        const out = []
        for (const key of app.crop.ratios)
            out.push(find(editor, "preset " + key))
        return out
    }

    function frameOf(editor) {
        return [editor.fx, editor.fy, editor.fw, editor.fh]
    }

    function compareFrame(editor, want, tag) {
        const got = frameOf(editor)
        for (let i = 0; i < 4; ++i)
            fuzzyCompare(got[i], want[i], 0.01, (tag || "") + " [" + i + "] " + JSON.stringify(got))
    }

    function drag(editor, from, to, steps) {
        mousePress(editor, from.x, from.y)
        const n = steps || 1
        for (let i = 1; i <= n; ++i)
            mouseMove(editor, from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n, -1, Qt.LeftButton)
        mouseRelease(editor, to.x, to.y)
    }

    // --- resizing

    function test_resize_data() {
        const s = [400, 225, 800, 450]
        return [
            { tag: "bottom-right, wider travel", ratio: "16:9", h: [1, 1], d: [100, 10], want: [400, 225, 900, 506.25] },
            { tag: "bottom-right, taller travel", ratio: "16:9", h: [1, 1], d: [10, 100], want: [400, 225, 977.78, 550] },
            { tag: "top", ratio: "16:9", h: [0, -1], d: [0, -45], want: [360, 180, 880, 495] },
            { tag: "right, pushed back inside", ratio: "16:9", h: [1, 0], d: [1000, 0], want: [400, 112.5, 1200, 675] },
            { tag: "top-left to the corner", ratio: "16:9", h: [-1, -1], d: [-500, -10], want: [0, 0, 1200, 675] },
            { tag: "bottom-right with Shift", ratio: "16:9", free: true, h: [1, 1], d: [100, 10], want: [400, 225, 900, 460] },
            // The frame shrinks past its floor: both sides stop at 8 %, a
            // width of 0.08 x 1600 = 128 is wider than 72 x 16/9.
            { tag: "ratio floor", ratio: "16:9", h: [1, 1], d: [-2000, -2000], want: [400, 225, 128, 72] },
            { tag: "free left far right", ratio: "free", h: [-1, 0], d: [2000, 0], want: [1072, 225, 128, 450] },
            { tag: "free left far left", ratio: "free", h: [-1, 0], d: [-2000, 0], want: [0, 225, 1200, 450] },
            { tag: "free right far", ratio: "free", h: [1, 0], d: [2000, 0], want: [400, 225, 1200, 450] },
            { tag: "free top far down", ratio: "free", h: [0, -1], d: [0, 2000], want: [400, 603, 800, 72] },
            { tag: "free bottom far", ratio: "free", h: [0, 1], d: [0, 2000], want: [400, 225, 800, 675] },
            { tag: "free top-left far", ratio: "free", h: [-1, -1], d: [-2000, -2000], want: [0, 0, 1200, 675] },
            { tag: "Shift bottom-left far", ratio: "16:9", free: true, h: [-1, 1], d: [2000, -2000], want: [1072, 225, 128, 72] },
        ].map(function (row) { row.s = s; return row })
    }

    function test_resize(data) {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        app.crop.ratio = data.ratio
        editor.resizeFrom(data.h[0], data.h[1], Qt.rect(data.s[0], data.s[1], data.s[2], data.s[3]),
                          data.d[0], data.d[1], !!data.free)
        compareFrame(editor, data.want)
        if (data.ratio !== "free" && !data.free)
            fuzzyCompare(editor.fw / editor.fh, 16 / 9, 1e-9)
    }

    function test_cornerTravelCountedAsWidths() {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        const s = Qt.rect(400, 225, 800, 450)
        const a = editor.ratio
        // Equal travels, the vertical one counted as travel x ratio: the
        // horizontal one decides (wx = 800 + 9a, not wy = (450 - 9) x a).
        editor.resizeFrom(1, 1, s, 9 * a, -9, false)
        fuzzyCompare(editor.fw, 800 + 9 * a, 1e-9)
        // A hair less horizontal travel: the vertical one decides.
        editor.resizeFrom(1, 1, s, 9 * a - 0.01, -9, false)
        fuzzyCompare(editor.fw, 441 * a, 1e-9)
        fuzzyCompare(editor.fh, 441, 1e-9)
    }

    function test_freeFrameTakesTheRatioAtTheFirstMovement() {
        // Stored with Shift held: its own shape, under the ratio 16:9.
        const editor = openEditor(1600, 900, [0.25, 0.25, 600 / 1600, 0.5])
        compare(app.crop.ratio, "16:9")
        compareFrame(editor, [400, 225, 600, 450])
        drag(editor, Qt.point(1000, 450), Qt.point(1001, 450))
        fuzzyCompare(editor.fw, 601, 0.01)
        fuzzyCompare(editor.fw / editor.fh, 16 / 9, 1e-9)
        // Grown evenly about its centre row.
        fuzzyCompare(editor.fy + editor.fh / 2, 450, 1e-6)
    }

    function test_elongatedAreaKeepsTheRatioInside() {
        // 8:1 with 9:16: the smallest frame of the ratio by the 8 % rule
        // (128 wide, 227.6 high) is taller than the area.
        const editor = openEditor(1600, 200, [0.45, 0, 0.08, 1])
        app.crop.ratio = "9:16"
        for (const hy of [-1, 0, 1]) {
            for (const d of [-300, 300]) {
                editor.resizeFrom(1, hy, Qt.rect(720, 0, 128, 200), d, d, false)
                fuzzyCompare(editor.fw / editor.fh, 9 / 16, 1e-9)
                verify(editor.fy >= 0 && editor.fy + editor.fh <= 200 + 1e-9, JSON.stringify(frameOf(editor)))
                verify(editor.fx >= 0 && editor.fx + editor.fw <= 1600 + 1e-9, JSON.stringify(frameOf(editor)))
            }
        }
        compare(editor.fh, 200)
        fuzzyCompare(editor.fw, 112.5, 1e-9)
    }

    function test_handleDragsStoreTheFrame() {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        // Bottom-right handle, pressed 5 px inside its hit square.
        drag(editor, Qt.point(1205, 680), Qt.point(1305, 690), 3)
        verify(!editor.dragging)
        compare(app.crop.stored.length, 1)
        fuzzyCompare(app.crop.savedRect.width, 900 / 1600, 1e-9)
        fuzzyCompare(app.crop.savedRect.height, 506.25 / 900, 1e-9)
        compareFrame(editor, [400, 225, 900, 506.25], "re-synced")
        // Top-left handle to the corner.
        // Top-left handle far out: the room above and left of the kept
        // corner (1300 x 731.25) decides.
        drag(editor, Qt.point(400, 225), Qt.point(-100, 215), 2)
        compareFrame(editor, [0, 0, 1300, 731.25], "top-left")
    }

    function test_handlesInModelOrder() {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        const order = [[-1, -1, Qt.SizeFDiagCursor], [0, -1, Qt.SizeVerCursor], [1, -1, Qt.SizeBDiagCursor],
                       [1, 0, Qt.SizeHorCursor], [1, 1, Qt.SizeFDiagCursor], [0, 1, Qt.SizeVerCursor],
                       [-1, 1, Qt.SizeBDiagCursor], [-1, 0, Qt.SizeHorCursor]]
        const frame = find(editor, "handle-1,-1").parent
        let last = -1
        for (const [hx, hy, cursor] of order) {
            const handle = find(editor, "handle" + hx + "," + hy)
            let index = -1
            for (let i = 0; i < frame.children.length; ++i) {
                if (frame.children[i] === handle)
                    index = i
            }
            verify(index > last, "handle " + hx + "," + hy + " out of order")
            last = index
            compare(handle.width, 14)
            compare(handle.height, 14)
            compare(handle.x + 7, (hx + 1) / 2 * 800)
            compare(handle.y + 7, (hy + 1) / 2 * 450)
            const area = handle.children[0]
            compare(area.width, 30)
            compare(area.height, 30)
            compare(area.cursorShape, cursor, "cursor of " + hx + "," + hy)
        }
    }

    function test_overlappingHitSquaresGoToTheLaterHandle() {
        // A frame 20 x 20: the hit squares of every handle overlap; at the
        // frame's centre the last handle in model order (left) takes it.
        // Up and down tell it from the corners below and above it.
        app.crop.ratio = "free"
        const editor = openEditor(250, 250)
        for (const dy of [-10, 10]) {
            app.crop.setRect(0.4, 0.4, 0.08, 0.08)
            compareFrame(editor, [100, 100, 20, 20], "before")
            drag(editor, Qt.point(110, 110), Qt.point(90, 110 + dy))
            compareFrame(editor, [80, 100, 40, 20], "dy " + dy)
        }
    }

    // --- moving and snapping

    function test_move_data() {
        return [
            { tag: "near the left edge", to: 10, want: 0 },
            { tag: "near the right edge", to: 790, want: 800 },
            { tag: "near the centre", to: 390, want: 400 },
            { tag: "free", to: 380, want: 380 },
            { tag: "past the left edge", to: -300, want: 0 },
            { tag: "past the right edge", to: 1300, want: 800 },
        ]
    }

    function test_move(data) {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        compare(editor.snapPx, 19.2)
        // Pressed beside the move badge, dropped with the left edge at `to`.
        const from = Qt.point(500, 300)
        drag(editor, from, Qt.point(from.x + data.to - 400, from.y + 100), 2)
        fuzzyCompare(editor.fx, data.want, 1e-9)
        compare(editor.fw, 800)
        compare(editor.fh, 450)
        fuzzyCompare(editor.fy, 325, 1e-9)
        fuzzyCompare(app.crop.savedRect.x, data.want / 1600, 1e-9)
        fuzzyCompare(app.crop.savedRect.width, 0.5, 1e-9)
    }

    function test_moveBadgeTakesNoPress() {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        drag(editor, Qt.point(800, 450), Qt.point(900, 450))
        fuzzyCompare(editor.fx, 500, 1e-9)
    }

    function test_roomBelowSnapKeepsTheStartEdge() {
        app.crop.ratio = "free"
        // 10 px of room each way, below snapPx (19.2).
        const editor = openEditor(1600, 900, [5 / 1600, 5 / 900, 1590 / 1600, 890 / 900])
        for (const d of [[3, 4], [-4, -3], [1, -1]]) {
            drag(editor, Qt.point(600, 400), Qt.point(600 + d[0], 400 + d[1]))
            compare(editor.fx, 0)
            compare(editor.fy, 0)
            compare(editor.fw, 1590)
            compare(editor.fh, 890)
        }
    }

    function test_snapPx_data() {
        return [
            { tag: "1920 x 1080", w: 1920, h: 1080, want: 23.04 },
            { tag: "400 x 300", w: 400, h: 300, want: 6 },
            { tag: "portrait 900 x 1600", w: 900, h: 1600, want: 19.2 },
        ]
    }

    function test_snapPx(data) {
        const editor = openEditor(data.w, data.h)
        fuzzyCompare(editor.snapPx, data.want, 1e-9)
    }

    function test_snapOrder() {
        const editor = openEditor(1600, 900)
        // On a short axis both edges are in reach: the start edge wins,
        // then the end edge, then the centre.
        compare(editor.snapPos(10, 20, 40), 0)
        compare(editor.snapPos(25, 20, 40), 20)
        compare(editor.snapPos(500, 580, 1600), 510)
        compare(editor.snapPos(19.2, 100, 1600), 19.2)
    }

    // --- synchronisation and storing

    function test_opensOnTheStoredRectangleAndFollowsIt() {
        const editor = openEditor(1600, 900)
        compareFrame(editor, [200, 112.5, 1200, 675], "default")
        const f = editor.fracRect
        compare([f.x, f.y, f.width, f.height], [0.125, 0.125, 0.75, 0.75])
        app.crop.setRect(0.1, 0.2, 0.3, 0.4)
        compareFrame(editor, [160, 180, 480, 360], "stored elsewhere")
        editor.Window.window.width = 800
        tryCompare(editor, "width", 800)
        compareFrame(editor, [80, 180, 240, 360], "narrower")
        editor.Window.window.height = 450
        tryCompare(editor, "height", 450)
        compareFrame(editor, [80, 90, 240, 180], "lower")
        app.capture.lock(Qt.rect(0, 0, 0.5, 0.5))
        // Centred on the stored crop's centre (0.25, 0.4).
        compareFrame(editor, [0, 67.5, 400, 225], "locked")
        app.capture.cropLocked = false
        compareFrame(editor, [80, 90, 240, 180], "unlocked")
    }

    function test_dragHoldsAgainstAStoredChange() {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        mousePress(editor, 500, 300)
        mouseMove(editor, 600, 300, -1, Qt.LeftButton)
        verify(editor.dragging)
        app.crop.setRect(0, 0, 0.2, 0.2)
        compareFrame(editor, [500, 225, 800, 450], "during the drag")
        mouseRelease(editor, 600, 300)
        compareFrame(editor, [500, 225, 800, 450], "after the release")
        fuzzyCompare(app.crop.savedRect.x, 500 / 1600, 1e-9)
        fuzzyCompare(app.crop.savedRect.width, 0.5, 1e-9)
    }

    function test_pressWithoutMovementStoresNothing() {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        mouseClick(editor, 500, 300)
        mouseClick(editor, 1200, 675)
        compare(app.crop.setRectCount, 2)
        compare(app.crop.stored.length, 0)
        compare(changedSpy.count, 0)
    }

    function test_editorWithoutSize() {
        const holder = createTemporaryObject(bareComp, testCase)
        const editor = holder.children[0]
        compare(editor.width, 0)
        const f = editor.fracRect
        compare([f.x, f.y, f.width, f.height], [0, 0, 1, 1])
        compare(editor.pxW, 16)
        compare(editor.pxH, 16)
        editor.fw = 10
        editor.commit()
        compare(app.crop.setRectCount, 0)
        verify(!editor.dragging)
    }

    // --- readout

    function test_readout_data() {
        return [
            { tag: "half of 1920", game: [1920, 1080], size: [1920, 1080], f: [960, 540], want: "960 × 540" },
            { tag: "1001 and 1000.9 px", game: [1920, 1080], size: [1920, 1080], f: [1001, 1000.9], want: "1002 × 1000" },
            { tag: "scaled window", game: [3840, 2160], size: [1600, 900], f: [400, 450], want: "960 × 1080" },
            { tag: "game size unknown", game: null, size: [1600, 900], f: [800, 450], want: "16 × 16" },
            { tag: "tiny", game: [1920, 1080], size: [1920, 1080], f: [4, 4], want: "16 × 16" },
        ]
    }

    function test_readout(data) {
        if (data.game)
            app.crop.setGameSize(data.game[0], data.game[1])
        const editor = openEditor(data.size[0], data.size[1])
        editor.fw = data.f[0]
        editor.fh = data.f[1]
        compare(find(editor, "readout").text, data.want)
    }

    // --- toolbar, notice and hint

    function test_presets() {
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        const buttons = presetButtons(editor)
        compare(buttons.map(function (b) { return b.text }), ["Free", "16:9", "21:9", "32:9", "4:3", "1:1", "9:16"])
        for (const b of buttons) {
            verify(b.width >= 40, b.text + " is " + b.width + " wide")
            compare(b.height, 34)
            compare(b.Accessible.name, "Ratio " + b.text)
            verify(b.enabled)
        }
        for (let i = 1; i < buttons.length; ++i)
            verify(buttons[i].x > buttons[i - 1].x)
        compare(find(editor, "toolbar").height, 44)
        compare(buttons.map(function (b) { return b.selected }), [false, true, false, false, false, false, false])

        mouseClick(buttons[1])
        compare(changedSpy.count, 0)
        compare(app.crop.stored.length, 0)

        mouseClick(buttons[4])
        compare(app.crop.ratio, "4:3")
        compare(buttons.map(function (b) { return b.selected }), [false, false, false, false, true, false, false])
        fuzzyCompare(editor.fw / editor.fh, 4 / 3, 1e-3)
        mouseClick(buttons[0])
        compare(app.crop.ratio, "free")
        compare(editor.ratio, 0)
    }

    function test_centerFullGameDone() {
        app.crop.setGameSize(1600, 900)
        const editor = openEditor(1600, 900, [0.05, 0.1, 0.5, 0.5])
        const center = find(editor, "center")
        const largest = find(editor, "largest")
        const done = find(editor, "done")
        compare(center.text, "Center")
        compare(largest.text, "Full game")
        compare(largest.Accessible.name, "Largest crop")
        compare(done.Accessible.name, "Done editing crop")
        verify(done.highlighted)
        mouseClick(center)
        compareFrame(editor, [400, 225, 800, 450], "centred")
        mouseClick(largest)
        compareFrame(editor, [0, 0, 1600, 900], "largest 16:9")
        app.crop.editing = true
        mouseClick(done)
        verify(!app.crop.editing)
    }

    function test_locked() {
        app.crop.setGameSize(1920, 1080)
        const editor = openEditor(1600, 900, [0.1, 0.1, 0.3, 0.3])
        const notice = find(editor, "lockNotice")
        const hint = find(editor, "hint")
        verify(!notice.visible)
        compare(hint.children[0].text,
                "Drag inside to move · handles resize (ratio locked, hold Shift for free) · snaps to the game edges and center")
        // The capture runs with 0.6 x 0.6, centred on the stored crop and
        // kept inside the game.
        app.capture.lock(Qt.rect(0.2, 0.2, 0.6, 0.6))
        verify(editor.locked)
        compareFrame(editor, [0, 0, 960, 540], "the capture's crop")
        verify(notice.visible)
        compare(hint.children[0].text, "Drag inside to move")
        compare(find(editor, "readout").text, "1152 × 648")
        for (const b of presetButtons(editor))
            verify(!b.enabled, b.text)
        verify(!find(editor, "largest").enabled)
        verify(find(editor, "center").enabled)
        verify(find(editor, "done").enabled)
        for (const h of ["handle-1,-1", "handle0,-1", "handle1,-1", "handle1,0", "handle1,1", "handle0,1",
                         "handle-1,1", "handle-1,0"])
            verify(!find(editor, h).visible, h)

        // A press where the bottom-right handle was moves the frame.
        drag(editor, Qt.point(955, 535), Qt.point(1055, 635))
        compareFrame(editor, [100, 100, 960, 540], "moved")
        const s = app.crop.savedRect
        fuzzyCompare(s.width, 0.6, 1e-9)
        fuzzyCompare(s.height, 0.6, 1e-9)
        fuzzyCompare(s.x, 100 / 1600, 1e-9)

        mouseClick(find(editor, "center"))
        compareFrame(editor, [320, 180, 960, 540], "centred")
        compare(find(editor, "readout").text, "1152 × 648")
    }

    function test_lockNotice_data() {
        return [
            { tag: "48 px below the frame", frame: [400, 200, 800, 652], wantY: 852 - 36 - 12 },
            { tag: "49 px below the frame", frame: [400, 200, 800, 651], wantY: 851 + 12 },
            { tag: "at the left edge, narrow", frame: [0, 200, 130, 200], wantX: 8, wantY: 412 },
            { tag: "at the right edge, narrow", frame: [1470, 200, 130, 200], wantRight: 1592, wantY: 412 },
        ]
    }

    function test_lockNotice(data) {
        const f = data.frame
        const editor = openEditor(1600, 900, [f[0] / 1600, f[1] / 900, f[2] / 1600, f[3] / 900])
        const r = app.crop.savedRect
        app.capture.lock(r)
        const notice = find(editor, "lockNotice")
        verify(notice.visible)
        compare(notice.height, 36)
        verify(notice.width > 146, "the notice is " + notice.width + " wide")
        fuzzyCompare(notice.y, data.wantY, 1e-6)
        if (data.wantX !== undefined)
            compare(notice.x, data.wantX)
        else if (data.wantRight !== undefined)
            compare(notice.x + notice.width, data.wantRight)
        else
            fuzzyCompare(notice.x + notice.width / 2, f[0] + f[2] / 2, 1e-6)
    }

    function test_narrowEditorScalesTheBars() {
        const editor = openEditor(300, 300)
        for (const name of ["toolbar", "hint"]) {
            const bar = find(editor, name)
            compare(bar.scale, 0.6, name)
            verify(bar.width * 0.6 > 300, name + " runs past both edges")
            const topLeft = bar.mapToItem(editor, 0, 0)
            const bottomRight = bar.mapToItem(editor, bar.width, bar.height)
            verify(topLeft.x < 0 && bottomRight.x > 300, name)
            // Centring anchors keep the bar on whole pixels.
            fuzzyCompare((topLeft.x + bottomRight.x) / 2, 150, 0.5)
            if (name === "toolbar")
                fuzzyCompare(topLeft.y, 14, 1e-6)
            else
                fuzzyCompare(bottomRight.y, 300 - 14, 1e-6)
        }
        const wide = openEditor(1920, 1080)
        compare(find(wide, "toolbar").scale, 1)
        compare(find(wide, "hint").scale, 1)
    }

    function test_barsLetPressesThrough() {
        app.crop.ratio = "free"
        // The frame lies under the toolbar and the hint.
        const editor = openEditor(1600, 900, [0.1, 0, 0.8, 1])
        const bar = find(editor, "toolbar")
        const from = bar.mapToItem(editor, 3, bar.height / 2)
        drag(editor, from, Qt.point(from.x + 30, from.y))
        fuzzyCompare(editor.fx, 190, 1e-9)
        const hint = find(editor, "hint")
        const at = hint.mapToItem(editor, hint.width / 2, hint.height / 2)
        drag(editor, at, Qt.point(at.x - 50, at.y))
        fuzzyCompare(editor.fx, 140, 1e-9)
    }

    function test_noCaptureObject() {
        app.capture = null
        const editor = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        verify(!editor.locked)
        compareFrame(editor, [400, 225, 800, 450])
        verify(find(editor, "handle1,1").visible)
        verify(find(editor, "largest").enabled)
    }
}
