import QtQuick
import QtTest
import Korvel
import ".."
import "../crop"

// The crop editor in a window of a game's size on the test session's X
// server, driven by real pointer and keyboard input (XTest) while the
// window has no keyboard focus, and pictured for looking at.
TestCase {
    id: testCase
    name: "CropEditorX11"
    when: windowShown
    width: 200
    height: 100
    visible: true

    Component { id: winComp; CropTestWindow {} }

    TestShots { id: shots }

    property bool shiftDown: false

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        verify(xtest.available(), "no XTest on the display")
        app.reset()
    }

    function cleanup() {
        xtest.button(1, false)
        if (shiftDown)
            xtest.key("Shift_L", false)
        shiftDown = false
    }

    // The editor in a shown window of w x h, the stored crop given as
    // fractions, with the keyboard focus on the test's own window.
    function openEditor(w, h, rect) {
        app.crop.setRect(rect[0], rect[1], rect[2], rect[3])
        app.crop.stored = []
        const own = testCase.Window.window
        own.requestActivate()
        tryVerify(function () { return own.active }, 10000, "the test window did not take the focus")
        // No transient parent: the window must not count as active through
        // the test's own window.
        const win = createTemporaryObject(winComp, null, { width: w, height: h, x: 20, y: 20 })
        win.show()
        tryVerify(function () { return win.editor && win.editor.width === w }, 10000)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.editor.Window.window.update()
        frameWait.waitForRendering(win.editor)
        return win
    }

    function pointerTo(editor, x, y) {
        const p = editor.mapToGlobal(x, y)
        verify(xtest.moveTo(Math.round(p.x), Math.round(p.y)))
    }

    // Presses at `from`, travels to `to` in a few steps and waits until the
    // frame shows `want` before the release.
    function dragTo(win, from, to, want) {
        const editor = win.editor
        pointerTo(editor, from.x, from.y)
        verify(xtest.button(1, true))
        tryVerify(function () { return editor.dragging }, 5000, "the press did not reach the frame")
        for (let i = 1; i <= 4; ++i)
            pointerTo(editor, from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4)
        waitFrame(editor, want)
        verify(!win.active, "the editor's window took the focus")
        verify(testCase.Window.window.active, "the test window lost the focus")
        verify(xtest.button(1, false))
        tryVerify(function () { return !editor.dragging }, 5000)
    }

    // Waits until the frame shows `want`, and tells the frame it has if it
    // never does.
    function waitFrame(editor, want) {
        for (let waited = 0; waited < 5000 && !near(editor, want); waited += 20)
            wait(20)
        verify(near(editor, want), "frame " + JSON.stringify(frameOf(editor)) + ", wanted " + JSON.stringify(want))
    }

    function frameOf(editor) {
        return [editor.fx, editor.fy, editor.fw, editor.fh]
    }

    function near(editor, want) {
        const got = frameOf(editor)
        for (let i = 0; i < 4; ++i) {
            if (Math.abs(got[i] - want[i]) > 0.01)
                return false
        }
        return true
    }

    function test_resize_data() {
        return [
            { tag: "bottom-right (100, 10)", at: [1200, 675], d: [100, 10], want: [400, 225, 900, 506.25] },
            { tag: "bottom-right (10, 100)", at: [1200, 675], d: [10, 100], want: [400, 225, 977.78, 550] },
            { tag: "top (0, -45)", at: [800, 225], d: [0, -45], want: [360, 180, 880, 495] },
            { tag: "right (1000, 0)", at: [1200, 450], d: [1000, 0], want: [400, 112.5, 1200, 675] },
            { tag: "top-left (-500, -10)", at: [400, 225], d: [-500, -10], want: [0, 0, 1200, 675] },
            { tag: "bottom-right with Shift (100, 10)", at: [1200, 675], d: [100, 10], shift: true,
              want: [400, 225, 900, 460] },
        ]
    }

    function test_resize(data) {
        const win = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        if (data.shift) {
            verify(xtest.key("Shift_L", true))
            shiftDown = true
        }
        const from = Qt.point(data.at[0], data.at[1])
        dragTo(win, from, Qt.point(from.x + data.d[0], from.y + data.d[1]), data.want)
        compare(app.crop.stored.length, 1)
        const s = app.crop.savedRect
        fuzzyCompare(s.width * 1600, data.want[2], 0.01)
        fuzzyCompare(s.height * 900, data.want[3], 0.01)
    }

    function test_shiftTakesEffectAtTheNextMovement() {
        const win = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        const editor = win.editor
        pointerTo(editor, 1200, 675)
        verify(xtest.button(1, true))
        tryVerify(function () { return editor.dragging })
        pointerTo(editor, 1300, 685)
        waitFrame(editor, [400, 225, 900, 506.25])
        // The pointer stays put while Shift goes down: the next movement
        // resizes freely, from the press and the whole travel.
        verify(xtest.key("Shift_L", true))
        shiftDown = true
        pointerTo(editor, 1301, 685)
        waitFrame(editor, [400, 225, 901, 460])
        verify(xtest.key("Shift_L", false))
        shiftDown = false
        pointerTo(editor, 1300, 685)
        waitFrame(editor, [400, 225, 900, 506.25])
        verify(!win.active)
        verify(xtest.button(1, false))
        tryVerify(function () { return !editor.dragging })
    }

    function test_move_data() {
        return [
            { tag: "dropped at 10", to: 10, want: 0 },
            { tag: "dropped at 790", to: 790, want: 800 },
            { tag: "dropped at 390", to: 390, want: 400 },
            { tag: "dropped at 380", to: 380, want: 380 },
        ]
    }

    function test_move(data) {
        const win = openEditor(1600, 900, [0.25, 0.25, 0.5, 0.5])
        const from = Qt.point(500, 300)
        dragTo(win, from, Qt.point(from.x + data.to - 400, from.y + 100), [data.want, 325, 800, 450])
        fuzzyCompare(app.crop.savedRect.x * 1600, data.want, 1e-6)
    }

    function save(item, name) {
        item.Window.window.update()
        frameWait.waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    function test_pictures() {
        app.crop.setGameSize(1920, 1080)
        const win = openEditor(1280, 720, [0.25, 0.25, 0.5, 0.5])
        const editor = win.editor
        compare(editor.pxW, 960)
        compare(editor.pxH, 540)
        save(win.contentItem, "crop-editor-x11")
        app.capture.lock(app.crop.savedRect)
        verify(editor.locked)
        save(win.contentItem, "crop-editor-x11-locked")
    }
}
