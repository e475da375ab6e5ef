import QtQuick
import QtTest
import Korvel
import "../crop"

// The crop editor on the real controller's capture crop and capture path.
TestCase {
    id: testCase
    name: "RealControllerCrop"
    when: windowShown

    Component { id: winComp; CropTestWindow {} }

    SignalSpy { id: changedSpy; signalName: "changed" }

    function openEditor() {
        const win = createTemporaryObject(winComp, testCase, { width: 1600, height: 900 })
        win.show()
        tryVerify(function () { return win.editor && win.editor.width === 1600 && win.editor.height === 900 })
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.editor.Window.window.update()
        frameWait.waitForRendering(win.editor)
        changedSpy.target = app.crop
        changedSpy.clear()
        return win.editor
    }

    function frameOf(editor) {
        return [editor.fx, editor.fy, editor.fw, editor.fh]
    }

    function compareFrame(editor, want, tag) {
        const got = frameOf(editor)
        for (let i = 0; i < 4; ++i)
            fuzzyCompare(got[i], want[i], 0.01, (tag || "") + " [" + i + "] " + JSON.stringify(got))
    }

    // Runs first (by name): nothing is stored yet.
    function test_defaultRectangleBeforeAnyCrop() {
        compare(app.overlayValue("crop_rect", ""), "")
        compare(app.crop.ratio, "16:9")
        const editor = openEditor()
        verify(!editor.locked)
        compareFrame(editor, [200, 112.5, 1200, 675])
        const f = editor.fracRect
        compare([f.x, f.y, f.width, f.height], [0.125, 0.125, 0.75, 0.75])
    }

    function test_dragHoldsAgainstAStoredChange() {
        app.crop.setRect(0.25, 0.25, 0.5, 0.5)
        const editor = openEditor()
        compareFrame(editor, [400, 225, 800, 450])
        mousePress(editor, 500, 300)
        mouseMove(editor, 600, 300, -1, Qt.LeftButton)
        app.crop.setRect(0, 0, 0.2, 0.2)
        compare(changedSpy.count, 1)
        compareFrame(editor, [500, 225, 800, 450], "during the drag")
        mouseRelease(editor, 600, 300)
        compare(changedSpy.count, 2)
        compareFrame(editor, [500, 225, 800, 450], "after the release")
        const s = app.crop.savedRect
        compare([s.x, s.y, s.width, s.height], [0.3125, 0.25, 0.5, 0.5])
        compare(app.overlayValue("crop_rect", ""), "0.31250,0.25000,0.50000,0.50000")
        const c = app.capture.crop
        compare([c.x, c.y, c.width, c.height], [0.3125, 0.25, 0.5, 0.5])
    }

    function test_pressWithoutMovementEmitsNothing() {
        app.crop.enabled = true
        app.crop.setRect(0.25, 0.25, 0.5, 0.5)
        const editor = openEditor()
        mouseClick(editor, 500, 300)
        mouseClick(editor, 1200, 675)
        mouseClick(editor, 400, 450)
        compare(changedSpy.count, 0)
        compareFrame(editor, [400, 225, 800, 450])
    }
}
