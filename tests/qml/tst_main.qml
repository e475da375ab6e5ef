import QtQuick
import QtTest
import QtQuick.Controls.Material
import Korvel

TestCase {
    id: testCase
    name: "Main"
    when: windowShown

    Component { id: mainComp; Main {} }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeRoot() {
        const root = createTemporaryObject(mainComp, testCase)
        verify(root, "Main did not load")
        return root
    }

    function test_startsWithEveryWindowHidden() {
        const root = makeRoot()
        verify(root.picker)
        verify(!root.picker.visible)
        verify(root.overlay)
        verify(!root.overlay.visible)
        compare(root.overlay.title, "KORVEL overlay")
        // Registered once, when the root is complete.
        verify(app.registeredOverlay === root.overlay)
        compare(app.registerOverlayCount, 1)
        // The crosshair follows the same overlay and registers itself.
        verify(root.crosshair)
        verify(root.crosshair.overlay === root.overlay)
        verify(!root.crosshair.visible)
        compare(app.registeredCrosshairs.length, 1)
        verify(app.registeredCrosshairs[0] === root.crosshair)
        // The friends' reactions over the game, click-through.
        verify(root.reactions.overlay === root.overlay)
        verify(!root.reactions.visible)
        compare(app.registeredReactions.length, 1)
        verify(app.registeredReactions[0] === root.reactions)
        verify(root.cropFrame.overlay === root.overlay)
        verify(!root.cropFrame.visible)
        compare(app.registeredCropFrames.length, 1)
        verify(app.registeredCropFrames[0] === root.cropFrame)
        // The badge too, as a window for the owner only.
        verify(root.recBadge.overlay === root.overlay)
        verify(!root.recBadge.visible)
        compare(app.registeredOwnerOnly.length, 1)
        verify(app.registeredOwnerOnly[0] === root.recBadge)
        wait(20)
        compare(app.refreshCount, 0)
    }

    // The status bar lies over the overlay window and lists its cards; it
    // registers itself.
    function test_statusBarOverTheOverlay() {
        const root = makeRoot()
        const bar = root.statusBar
        verify(bar)
        compare(bar.title, "KORVEL status bar")
        verify(bar.overlay === root.overlay)
        verify(bar.cards === root.overlay.cardList)
        verify(app.registeredStatusBar === bar)
        verify(!bar.visible)
        compare(app.refreshCount, 0)
    }

    function test_accentFollowsController() {
        app.accent = "#3d8bff"
        const root = makeRoot()
        verify(Qt.colorEqual(Theme.accent, "#3d8bff"))
        app.accent = "#f5b324"
        verify(Qt.colorEqual(Theme.accent, "#f5b324"))
        verify(Qt.colorEqual(Theme.accentText, "#141a22"))
        verify(Qt.colorEqual(root.picker.Material.accent, "#f5b324"))
    }

    function test_showPickerBringsUpTheSameWindow() {
        const root = makeRoot()
        const picker = root.picker
        app.showPickerRequested()
        verify(picker.visible)
        tryCompare(app, "refreshCount", 1)
        compare(app.hiddenFromCapture.length, 1)
        verify(app.hiddenFromCapture[0] === picker)
        verify(!(picker.flags & Qt.WindowDoesNotAcceptFocus))

        // A second request while open: the same instance, brought up again;
        // nothing is enumerated anew while it stays visible.
        app.showPickerRequested()
        verify(root.picker === picker)
        verify(picker.visible)
        wait(20)
        compare(app.refreshCount, 1)

        // Closing only hides it; the next request shows the same window.
        picker.close()
        verify(!picker.visible)
        app.showPickerRequested()
        verify(root.picker === picker)
        verify(picker.visible)
        tryCompare(app, "refreshCount", 2)
        wait(20)
        compare(app.refreshCount, 2)
    }

    // The phone windows: made hidden and registered; shown on the
    // controller's requests mapped without taking the focus, and taking it
    // again once drawn. A second request raises the shown screen window.
    function test_phoneWindowsComeUpWithoutTakingTheFocus() {
        const root = makeRoot()
        const cam = root.phoneCamera
        const scr = root.phoneScreen
        verify(cam && scr)
        verify(!cam.visible && !scr.visible)
        verify(app.registeredPhoneCamera === cam)
        verify(app.registeredPhoneScreen === scr)
        app.showPhoneCameraRequested()
        verify(cam.visible)
        verify(!scr.visible)
        tryVerify(function () { return !(cam.flags & Qt.WindowDoesNotAcceptFocus) })
        app.showPhoneScreenRequested()
        verify(scr.visible)
        tryVerify(function () { return !(scr.flags & Qt.WindowDoesNotAcceptFocus) })
        app.showPhoneScreenRequested()
        verify(scr.visible)
        verify(!(scr.flags & Qt.WindowDoesNotAcceptFocus))
        // Neither is the picker's or the settings window's way of showing.
        verify(!root.picker.visible && !root.config.visible)
    }

    function test_quietModeAddsNoFocusFlag() {
        app.testQuiet = true
        const root = makeRoot()
        const picker = root.picker
        app.showPickerRequested()
        verify(picker.visible)
        verify(picker.flags & Qt.WindowDoesNotAcceptFocus)
        tryCompare(app, "refreshCount", 1)
        picker.close()
        app.showPickerRequested()
        verify(picker.visible)
        verify(picker.flags & Qt.WindowDoesNotAcceptFocus)
    }

    // Two Output windows over the same overlay: the sharing window and the
    // capture window, each registered by itself; show requests bring up
    // the sharing window only.
    function test_outputAndCaptureWindows() {
        const root = makeRoot()
        const out = root.output
        const cap = root.exportWindow
        verify(out && cap && out !== cap)
        verify(!out.exportMode)
        verify(cap.exportMode)
        verify(out.overlay === root.overlay)
        verify(cap.overlay === root.overlay)
        compare(cap.title, "KORVEL capture")
        verify(!out.visible)
        verify(!cap.visible)
        compare(app.registeredOutputs.length, 1)
        verify(app.registeredOutputs[0] === out)
        compare(app.registeredExports.length, 1)
        verify(app.registeredExports[0] === cap)
        app.showOutputRequested()
        verify(out.visible)
        verify(!cap.visible)
        verify(!(out.flags & Qt.WindowDoesNotAcceptFocus))
        out.close()
        verify(!out.visible)
        app.showOutputRequested()
        verify(root.output === out)
        verify(out.visible)
        verify(!cap.visible)
        out.close()
    }

    // One 9:16 capture window over the overlay, registered by itself, never
    // shown by the root's show requests.
    function test_verticalWindow() {
        const root = makeRoot()
        const win = root.verticalWindow
        verify(win)
        verify(win.overlay === root.overlay)
        compare(win.title, "KORVEL vertical")
        verify(!win.visible)
        compare(app.registeredVerticals.length, 1)
        verify(app.registeredVerticals[0] === win)
        app.showOutputRequested()
        app.showConfigRequested()
        verify(!win.visible)
        root.output.close()
        root.config.close()
    }

    function test_quietModeOutputWindow() {
        app.testQuiet = true
        const root = makeRoot()
        app.showOutputRequested()
        verify(root.output.visible)
        verify(root.output.flags & Qt.WindowDoesNotAcceptFocus)
        root.output.close()
    }
}
