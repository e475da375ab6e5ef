import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import ".."

// The Facecam page of the settings window on the real controller's webcam-
// card settings: each control changes its cam/ key in the settings file and
// the settings announce one change; the picture dialog stores the chosen
// file's local path, and cancelling it leaves the picture source without a
// picture.
TestCase {
    id: testCase
    name: "FacecamPage"
    when: windowShown
    width: 1040
    height: 720
    visible: true

    Component { id: winComp; ConfigWindow {} }
    SignalSpy { id: changedSpy; signalName: "changed" }
    TestShots { id: shots }

    property var win: null
    property var page: null

    // The settings of a new profile, set before the window reads them.
    function init() {
        const cam = app.cam
        cam.source = 0
        cam.device = ""
        cam.imagePath = ""
        cam.mirror = true
        cam.circle = false
        cam.zoom = 1
        cam.keyTolerance = 0.25
        cam.fx = 0
        cam.background = 0
        settingsStore.clear()
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.page = 3
        win.show()
        tryCompare(win, "visible", true)
        page = findChild(win.contentItem, "facecamPage")
        verify(page, "no Facecam page")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        changedSpy.target = app.cam
        changedSpy.clear()
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        page = null
    }

    function child(name) {
        const item = findChild(page, name)
        verify(item, "no " + name)
        return item
    }
    function rowDescription(row) { return row.children[0].children[1].text }
    function pictureDialog() {
        const column = child("pageColumn")
        for (const list of [column.data, column.resources]) {
            for (let i = 0; i < list.length; ++i)
                if (list[i] && list[i].objectName === "pictureDialog")
                    return list[i]
        }
        fail("no picture dialog")
    }
    function reveal(name) {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const target = child(name)
        const flick = page.contentItem
        const at = target.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    function test_newProfile() {
        compare(child("sourcePicker").current, 0)
        compare(child("sourcePicker").options, ["Camera", "Picture, GIF or WebP", "Phone"],
                "with the phone camera session")
        compare(child("cameraBox").textAt(0), "System default")
        compare(child("cameraBox").currentIndex, 0)
        verify(!child("circleSwitch").checked)
        verify(child("mirrorSwitch").checked)
        compare(child("zoomSlider").valueText, "1.00×")
        compare(child("backgroundBox").currentText, "Keep")
        compare(child("fxBox").currentText, "None")
        compare(changedSpy.count, 0)
    }

    // Each control once: the settings change once and the file holds the
    // new value under the control's key.
    function test_controlsWriteTheirKeys_data() {
        return [
            { tag: "circle", key: "cam/circle", stored: "true",
              act: function () { reveal("circleSwitch"); mouseClick(child("circleSwitch")) } },
            { tag: "mirror", key: "cam/mirror", stored: "false",
              act: function () { reveal("mirrorSwitch"); mouseClick(child("mirrorSwitch")) } },
            { tag: "zoom", key: "cam/zoom", stored: "1.5", act: function () { child("zoomSlider").moved(1.5) } },
            { tag: "background", key: "cam/background", stored: "3",
              act: function () { child("backgroundBox").activated(3) } },
            { tag: "face effect", key: "cam/fx", stored: "7", act: function () { child("fxBox").activated(7) } },
            { tag: "source", key: "cam/source", stored: "0", prepare: function () { app.cam.source = 2 },
              act: function () { child("sourcePicker").picked(0) } },
            { tag: "camera", key: "cam/device", stored: "", prepare: function () { app.cam.device = "Gone Cam" },
              act: function () { child("cameraBox").activated(0) } },
        ]
    }
    function test_controlsWriteTheirKeys(data) {
        if (data.prepare) {
            data.prepare()
            changedSpy.clear()
        }
        data.act()
        compare(changedSpy.count, 1, "one change")
        compare(String(settingsStore.fileValue(data.key)), data.stored)
    }

    function test_keyToleranceWrites() {
        app.cam.background = 1
        changedSpy.clear()
        verify(child("toleranceRow").visible)
        child("toleranceSlider").moved(0.4)
        compare(changedSpy.count, 1)
        compare(String(settingsStore.fileValue("cam/key_tolerance")), "0.4")
        compare(child("toleranceSlider").valueText, "40%")
    }

    function test_acceptingAPicture() {
        // A PNG of the page itself; the dialog opens on it.
        const saved = shots.save(child("sourceCard"), "facecam-chosen-picture")
        tryVerify(function () { return saved.done })
        verify(saved.ok)
        const dialog = pictureDialog()
        dialog.currentFolder = "file://" + testShotsDir
        dialog.selectedFile = "file://" + saved.path
        child("sourcePicker").picked(1)
        tryVerify(function () { return dialog.visible }, 5000, "the dialog opens on a source without a picture")
        compare(changedSpy.count, 1, "the source")
        dialog.accept()
        compare(changedSpy.count, 2, "and the picture")
        compare(app.cam.imagePath, saved.path)
        compare(String(settingsStore.fileValue("cam/image")), saved.path)
        compare(String(settingsStore.fileValue("cam/source")), "1")
        compare(rowDescription(child("pictureRow")), saved.path)
    }

    function test_cancellingTheDialog() {
        const dialog = pictureDialog()
        child("sourcePicker").picked(1)
        tryVerify(function () { return dialog.visible }, 5000, "the dialog opens")
        dialog.reject()
        tryVerify(function () { return !dialog.visible })
        compare(changedSpy.count, 1, "only the source")
        compare(app.cam.source, 1)
        compare(app.cam.imagePath, "")
        verify(child("pictureRow").visible)
        compare(rowDescription(child("pictureRow")), "No picture chosen")
        verify(child("circleRow").visible)
        verify(!child("mirrorRow").visible)
        verify(!child("zoomRow").visible)
        verify(!child("effectsCard").visible)
    }
}
