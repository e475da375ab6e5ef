import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "qrc:/qt/qml/Korvel/GalleryFormat.js" as GalleryFormat

// The editor header's undo bar and its history list on the Studio page over
// the real catalogue, the history made and walked through the page's own
// operations.
TestCase {
    id: testCase
    name: "GalleryUndoBar"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1200; height: 800 } }

    // A frame of the item's window drawn from now on (one is asked for: a
    // scene that did not change draws none).
    function drawn(item) {
        item.Window.window.update()
        verify(frameWait.waitForRendering(item), "a frame drawn")
    }

    function child(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === name)
                return c
            const inner = child(c, name)
            if (inner)
                return inner
        }
        return null
    }

    function cleanup() {
        if (agesPage && !agesKept) {
            agesPage.destroy()
            agesPage = null
        }
        agesKept = false
        g.setDraft(galleryRig.idOf("marked"), {})
    }
    function cleanupTestCase() {
        if (agesPage)
            agesPage.destroy()
        agesPage = null
    }

    // The Studio page with the marked clip (12 s) open in the editor; with
    // `kept`, one that outlives the test function (destroyed by the test).
    function openPage(kept) {
        const props = { mode: "studio", live: true }
        const page = kept ? pageComp.createObject(testCase, props) : createTemporaryObject(pageComp, testCase, props)
        verify(page)
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing, 10000, "the edit opened")
        tryVerify(() => page.selDur > 0, 10000)
        drawn(page)
        return page
    }
    // The bar's parts; its list opens and closes without the style's
    // transitions (a quarter of a second each way, waited for at every
    // opening; what the cases read is the list once open).
    function parts(page) {
        const bar = child(page, "undoBar")
        verify(bar)
        bar.histPop.enter = null
        bar.histPop.exit = null
        return { bar: bar, undo: child(bar, "undoButton"), redo: child(bar, "redoButton"),
                 history: child(bar, "historyButton"), pop: bar.histPop }
    }
    // `n` recorded steps after "Opened", each a new Start.
    function steps(page, n) {
        for (let k = 1; k <= n; ++k) {
            page.inMs = 100 * k
            page.histCommit()
        }
    }
    function openList(ui) {
        mouseClick(ui.history)
        tryCompare(ui.pop, "opened", true)
        drawn(ui.pop.contentItem)
    }
    function row(ui, i) { return child(ui.pop.contentItem, "histRow" + i) }
    function rowLabel(ui, i) { return child(row(ui, i), "label") }
    function rowAge(ui, i) { return child(row(ui, i), "age").text }
    function rowCount(ui) {
        let n = 0
        while (row(ui, n))
            ++n
        return n
    }

    function test_justOpened() {
        const page = openPage()
        const ui = parts(page)
        compare(ui.bar.height, 34)
        fuzzyCompare(ui.bar.width, ui.undo.width + ui.redo.width + ui.history.width + 2 + 2, 1)
        for (const b of [ui.undo, ui.redo, ui.history]) {
            verify(!b.enabled, b.objectName)
            compare(b.opacity, 0.35)
            mouseMove(b)
            verify(!b.ToolTip.visible, "no tooltip on " + b.objectName)
        }
        compare([ui.undo.tip, ui.redo.tip], ["", ""])
        compare(ui.bar.Accessible.name, "History 0 of 0")
        compare(ui.history.Accessible.name, "History")
        compare(ui.history.text, "\u25be")
        const header = child(page, "editorHeader")
        fuzzyCompare(ui.bar.mapToItem(header, 0, 0).x + ui.bar.width, header.width, 1)
    }

    function test_pendingChange() {
        const page = openPage()
        const ui = parts(page)
        steps(page, 1)
        page.undo()
        verify(ui.redo.enabled)
        compare(ui.redo.tip, "Redo: Start \u2192 0:00.1   Ctrl+Shift+Z")
        page.outMs = 9000
        verify(page.histTimer.running)
        verify(ui.undo.enabled)
        compare(ui.undo.tip, "Undo: last change   Ctrl+Z")
        verify(!ui.redo.enabled, "no redo while a change is pending")
        compare(ui.redo.tip, "")
        verify(ui.history.enabled)
        mouseClick(ui.undo)
        compare(page.outMs, page.selDur, "the change taken back")
        verify(!page.histTimer.running)
        verify(ui.redo.enabled)
        compare(ui.redo.tip, "Redo: End \u2192 0:09.0   Ctrl+Shift+Z")
        verify(!ui.undo.enabled, "the change was recorded over the undone step, then taken back")
        compare(ui.undo.tip, "")
        mouseClick(ui.redo)
        compare(page.outMs, 9000, "and brought back")
        compare(ui.bar.Accessible.name, "History 1 of 1")
    }

    function test_historyWithPendingChange() {
        const page = openPage()
        const ui = parts(page)
        page.inMs = 2500
        verify(page.histTimer.running)
        openList(ui)
        verify(!page.histTimer.running)
        compare(rowCount(ui), 2)
        compare(rowLabel(ui, 1).text, "Start \u2192 0:02.5")
        compare(rowAge(ui, 1), "now")
        compare(page.histPos, 1)
        compare(row(ui, 1).color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16))
        compare(row(ui, 1).Accessible.name, "History step 1 Start \u2192 0:02.5")
        compare([ui.pop.width, ui.pop.height], [320, 2 * 32 + 2 + 16])
        const bar = ui.bar.mapToItem(null, 0, 0)
        const pop = ui.pop.contentItem.mapToItem(null, 0, 0)
        fuzzyCompare(pop.y - 8, bar.y + ui.bar.height + 6, 1, "6 px under the bar")
        fuzzyCompare(pop.x - 8 + 320, bar.x + ui.bar.width, 1, "its right edge on the bar's")
        // A step recorded while the list is open joins it; the ages keep
        // the opening's time.
        const opened = ui.pop.nowMs
        page.outMs = 7000
        page.histCommit()
        compare(rowCount(ui), 3)
        compare(rowLabel(ui, 2).text, "End \u2192 0:07.0")
        compare(rowAge(ui, 2), "now")
        tryCompare(ui.pop, "height", 3 * 32 + 2 * 2 + 16)
        compare(ui.pop.nowMs, opened)
        ui.pop.close()
    }

    function test_afterUndo() {
        const page = openPage()
        const ui = parts(page)
        steps(page, 2)
        mouseClick(ui.undo)
        openList(ui)
        compare(rowAge(ui, 2), "undone")
        compare(rowLabel(ui, 2).text, "Start \u2192 0:00.2")
        compare(rowLabel(ui, 2).x, 10)
        fuzzyCompare(rowLabel(ui, 2).x + rowLabel(ui, 2).width + 8, child(row(ui, 2), "age").x, 1)
        compare(rowLabel(ui, 2).color, Theme.textMuted)
        compare(rowLabel(ui, 2).opacity, 0.6)
        compare(rowLabel(ui, 1).color, Theme.text)
        compare(row(ui, 1).color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16))
        compare(row(ui, 2).color, Qt.rgba(0, 0, 0, 0))
        mouseClick(row(ui, 2))
        compare(page.histPos, 2, "a click on the undone row goes back to it")
        compare(page.inMs, 200)
        tryCompare(ui.pop, "visible", false)
    }

    function test_ages_data() {
        return [
            { tag: "4.9 s", age: 4.9, text: "now" },
            { tag: "5 s", age: 5, text: "5 s" },
            { tag: "59.4 s", age: 59.4, text: "59 s" },
            { tag: "59.5 s", age: 59.5, text: "60 s" },
            { tag: "60 s", age: 60, text: "1 min" },
            { tag: "89 s", age: 89, text: "1 min" },
            { tag: "90 s", age: 90, text: "2 min" },
            { tag: "in the future", age: -30, text: "now" }
        ]
    }
    // The ages' rows read one page's list, each at its own time (an editor
    // opened for each row was most of this document's time); the page goes
    // after the last row.
    property var agesPage: null
    property bool agesKept: false
    function test_ages(data) {
        const rows = test_ages_data()
        agesKept = data.tag !== rows[rows.length - 1].tag
        const age = GalleryFormat.histAge(1000000 + data.age * 1000, 1000000)
        compare(age.unit === "now" ? "now" : age.n + " " + age.unit, data.text)
        if (!agesPage) {
            agesPage = openPage(true)
            steps(agesPage, 1)
        }
        const page = agesPage
        const ui = parts(page)
        compare(page.hist.length, 2)
        openList(ui)
        const at = page.hist[0].at
        ui.pop.nowMs = at + data.age * 1000
        compare(rowAge(ui, 0), data.text)
        ui.pop.close()
        tryCompare(ui.pop, "visible", false)
    }

    function test_listSize_data() {
        return [
            { tag: "11 steps", n: 10, rows: 11, height: 388, scrolls: false, first: "Opened" },
            { tag: "12 steps", n: 11, rows: 12, height: 420, scrolls: true, first: "Opened" },
            { tag: "past the limit", n: 105, rows: 100, height: 420, scrolls: true, first: "Start \u2192 0:00.6" }
        ]
    }
    function test_listSize(data) {
        const page = openPage()
        const ui = parts(page)
        steps(page, data.n)
        openList(ui)
        compare(rowCount(ui), data.rows)
        compare(ui.pop.height, data.height)
        compare(rowLabel(ui, 0).text, data.first)
        const flick = ui.pop.contentItem
        compare(flick.contentY, 0, "opening does not scroll")
        compare(flick.contentHeight > flick.height, data.scrolls)
        compare(flick.boundsBehavior, Flickable.StopAtBounds)
        compare(ui.bar.Accessible.name, "History " + (data.rows - 1) + " of " + (data.rows - 1))
    }

    function test_clickCurrentAndPress() {
        const page = openPage()
        const ui = parts(page)
        steps(page, 3)
        openList(ui)
        mouseClick(row(ui, 3))
        compare(page.histPos, 3)
        tryCompare(ui.pop, "visible", false)
        openList(ui)
        row(ui, 1).Accessible.pressAction()
        compare(page.histPos, 1)
        compare(page.inMs, 100)
        verify(ui.pop.opened, "an accessible press leaves the list open")
        ui.pop.close()
    }

    function test_escAndTake() {
        const page = openPage()
        const ui = parts(page)
        steps(page, 2)
        openList(ui)
        keyClick(Qt.Key_Escape)
        tryCompare(ui.pop, "visible", false)
        verify(page.editing, "Esc closed the list only")
        // A take under way: the page ignores the history then.
        page.startRecord(false)
        compare(page.recMode, "voice")
        for (const b of [ui.undo, ui.redo, ui.history])
            verify(!b.enabled, b.objectName)
        page.undo()
        compare(page.histPos, 2)
        page.cancelRecord()
        verify(ui.undo.enabled)
        openList(ui)
        page.startRecord(false)
        verify(!row(ui, 1).enabled)
        compare(row(ui, 1).opacity, 0.35)
        mouseClick(row(ui, 1))
        compare(page.histPos, 2, "a disabled row takes no click")
        page.cancelRecord()
        verify(ui.pop.opened)
        // The editor closing under the list closes it.
        page.stopEdit()
        tryCompare(ui.pop, "visible", false)
    }

    function test_escWithoutList() {
        const page = openPage()
        keyClick(Qt.Key_Escape)
        verify(!page.editing, "without the list Esc leaves the editor")
    }

    function test_captionLabelIsPlain() {
        const page = openPage()
        const ui = parts(page)
        page.addLayer({ type: "caption", text: "<b>Hi</b>", font: "Segoe UI", size: 72, style: "outline",
                        color: "#ffffff", start: 0, end: 3000, cx: 0.5, cy: 0.8 })
        openList(ui)
        const label = rowLabel(ui, 1)
        compare(label.text, "Add \u201c<b>Hi</b>\u201d")
        compare(label.textFormat, Text.PlainText)
        compare(ui.undo.tip, "Undo: Add \u201c<b>Hi</b>\u201d   Ctrl+Z")
        ui.pop.close()
    }
}
