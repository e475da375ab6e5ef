import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The root and the picker on the real controller. Kept out of the tst_*
// names: the runner with the controller double must not pick it up.
TestCase {
    id: testCase
    name: "RealController"
    when: windowShown

    Component { id: mainComp; Main {} }

    function init() {
        app.accent = "#e954b5"
        app.pickerGamesOnly = true
    }

    function test_galleryListsTheOutputFolder() {
        verify(app.gallery)
        compare(app.gallery.count, 1)
        compare(app.gallery.totalCount, 1)
        compare(app.gallery.filter, "all")
        const item = app.gallery.get(app.gallery.firstId)
        compare(item.kind, "shot")
        compare(item.name, "KORVEL Shot 2026-03-04 10-11-12-345.png")
        compare(item.isVideo, false)
        app.gallery.filter = "clip"
        compare(app.gallery.count, 0)
        compare(app.gallery.firstId, "")
        app.gallery.filter = "all"
        compare(app.gallery.count, 1)
    }

    function test_galleryHoldsOneStudioEngine() {
        const studio = app.gallery.studio
        verify(studio)
        compare(app.gallery.studio, studio)
        compare(typeof studio.mediaInfo, "function")
        compare(typeof studio.captionSource, "function")
        compare(studio.captionSource({ text: "GG" }, 0).indexOf("image://caption/"), 0)
        compare(studio.available, true)
    }

    function test_themeFollowsTheControllersAccent() {
        const root = createTemporaryObject(mainComp, testCase)
        verify(root)
        verify(Qt.colorEqual(Theme.accent, "#e954b5"))
        app.accent = "#F5B324"
        compare(app.accent, "#f5b324")
        verify(Qt.colorEqual(Theme.accent, "#f5b324"))
        verify(Qt.colorEqual(Theme.accentText, "#141a22"))
        // An invalid colour changes nothing.
        app.accent = "no colour"
        verify(Qt.colorEqual(Theme.accent, "#f5b324"))
    }

    function test_gamesOnlySwitchWritesTheSetting() {
        const root = createTemporaryObject(mainComp, testCase)
        const sw = findChild(root.picker.contentItem, "gamesOnlySwitch")
        const status = findChild(root.picker.contentItem, "statusLabel")
        verify(sw.checked)
        // What a click does (the window is not shown here).
        sw.toggle()
        sw.toggled()
        compare(app.pickerGamesOnly, false)
        compare(status.text, "Showing every window.")
        const stored = createTemporaryQmlObject(
            "import Qt.labs.settings; Settings { category: \"ui\"; property bool picker_games_only: true }", testCase)
        compare(stored.picker_games_only, false)
        app.pickerGamesOnly = true
        verify(sw.checked)
        compare(status.text, "No game detected — showing every window. Games launched as administrator can't be inspected.")
    }

    function test_pickerWithoutWindowSystem() {
        // The picker keeps itself out of capture through the controller at
        // every showing, before its reset: a missing call stops the reset.
        compare(typeof app.hideWindowFromCapture, "function")
        const root = createTemporaryObject(mainComp, testCase)
        const picker = root.picker
        const search = findChild(picker.contentItem, "search")
        search.text = "left from before"
        app.showPickerRequested()
        verify(picker.visible)
        tryCompare(search, "text", "")
        const empty = findChild(picker.contentItem, "emptyLabel")
        tryVerify(function () { return empty.visible })
        compare(empty.text, "No windows found")
        compare(app.windows.length, 0)
        // Nothing to attach: the picker stays open.
        picker.attachRow({ id: "0x1" })
        verify(picker.visible)
        compare(app.attached, false)
        picker.close()
    }
}
