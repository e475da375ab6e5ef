import QtQuick
import QtTest
import Korvel

// The page's row and its right-hand panel in each mode on the real gallery
// model, and the editor header on the real page and on a page double.
TestCase {
    id: testCase
    name: "GalleryPanel"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1000; height: 700 } }
    Component { id: panelComp; GalleryPanel { width: 1000; height: 600 } }
    // The page as the panel sees it, with the Clip Studio members a test sets.
    Component {
        id: doubleComp
        QtObject {
            property bool hasSel: true
            property var sel: ({ name: "KORVEL 2026-01-01 10-00-00.mp4" })
            property bool studioMode: true
            property bool editing: true
            readonly property bool fullBleed: studioMode && editing
            property real panelW: 300
            property string draftState: ""
            property bool studioBusy: false
            property string recMode: ""
            property int stopCount: 0
            function stopEdit() { ++stopCount }
        }
    }

    // Colours as drawn: eight bits a channel.
    function sameColor(a, b) {
        return Qt.color(a).toString() === Qt.color(b).toString()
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
        app.gallery = galleryRig.full
        for (const id of ["marked", "replay", "vertical"])
            g.setDraft(galleryRig.idOf(id), {})
    }

    function makePage(props) {
        const page = createTemporaryObject(pageComp, testCase, props || {})
        verify(page)
        frameWait.waitForRendering(page)
        return page
    }

    function test_galleryRow() {
        const page = makePage()
        verify(page.hasSel)
        const panel = child(page, "panel")
        const browse = child(page, "browse")
        const column = child(panel, "panelColumn")
        verify(panel.visible)
        verify(browse.visible)
        verify(!child(page, "homePlace").visible)
        tryVerify(() => Math.abs(panel.width - 389.76) < 0.01)
        compare(page.panelW.toFixed(2), "389.76")
        compare(panel.radius, 22)
        verify(sameColor(panel.color, Theme.surface))
        compare(panel.border.width, 1)
        verify(sameColor(panel.border.color, Theme.border))
        compare([column.x, column.y], [16, 16])
        compare(column.width, panel.width - 32)
        compare(column.height, panel.height - 32)
        verify(!child(panel, "editorHeader").visible)
        compare(browse.mapToItem(page, 0, 0).x, 36)
        compare(panel.mapToItem(page, 0, 0).y, 0)
        compare(panel.height, 700 - 24)
        // The layout puts its children on whole pixels.
        fuzzyCompare(panel.mapToItem(page, 0, 0).x + panel.width, 1000 - 36, 1)
        fuzzyCompare(browse.width + 22 + panel.width, 1000 - 72, 1)

        app.gallery = galleryRig.empty
        verify(!page.hasSel)
        verify(!panel.visible)
        tryCompare(browse, "width", 1000 - 72)
    }

    function test_studioRow() {
        const page = makePage({ mode: "studio", live: true })
        const home = child(page, "homePlace")
        const panel = child(page, "panel")
        verify(home.visible)
        verify(!child(page, "browse").visible)
        verify(!panel.visible)
        compare([home.mapToItem(page, 0, 0).x, home.mapToItem(page, 0, 0).y], [36, 0])
        compare([home.width, home.height], [1000 - 72, 700 - 24])

        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing)
        verify(page.fullBleed)
        verify(!home.visible)
        verify(panel.visible)
        tryCompare(panel, "width", 1000)
        compare(panel.height, 700)
        compare(panel.mapToItem(page, 0, 0).x, 0)
        compare(panel.radius, 0)
        compare(panel.color, Qt.rgba(0, 0, 0, 0))
        compare(panel.border.width, 0)
        const column = child(panel, "panelColumn")
        compare([column.x, column.y], [24, 20])
        // The editor's column needs more than the 656 px left here (see
        // test_editorScrolls).
        compare(column.width, 1000 - 48)
        verify(column.height > 700 - 44)
        verify(child(panel, "editorHeader").visible)
        verify(child(panel, "backButton").visible)
        compare(child(panel, "backButton").Accessible.name, "Back to Studio")
        compare(child(panel, "clipName").text, page.sel.name)
    }

    Component { id: sizedPageComp; GalleryPage { } }

    // The editor in a small window: the stage at its smallest and the
    // timeline at its full height leave the buttons below the panel, so the
    // column scrolls with the wheel (the scroll bar shown only then); a
    // panel with room is laid out as before.
    function test_editorScrolls_data() {
        return [
            { tag: "room", w: 1000, h: 1000, scrolls: false },
            // The hint under the buttons runs past the bottom.
            { tag: "default window", w: 1000, h: 700, scrolls: true, barBelow: false },
            { tag: "smallest window", w: 800, h: 536, scrolls: true, barBelow: true }
        ]
    }

    function test_editorScrolls(data) {
        const page = createTemporaryObject(sizedPageComp, testCase,
                                           { width: data.w, height: data.h, mode: "studio", live: true })
        verify(page)
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing)
        const panel = child(page, "panel")
        const scroller = child(panel, "panelScroller")
        const column = child(panel, "panelColumn")
        const bar = child(panel, "editorBar")
        const header = child(panel, "editorHeader")
        tryCompare(panel, "height", data.h)
        frameWait.waitForRendering(page)
        compare(scroller.overflows, data.scrolls)
        compare(child(panel, "panelScrollBar").visible, data.scrolls)
        compare(scroller.contentY, 0)
        const barBottom = () => bar.mapToItem(panel, 0, bar.height).y
        if (!data.scrolls) {
            compare(column.height, data.h - 44)
            verify(barBottom() <= data.h - 24 + 0.5)
            mouseWheel(panel, 12, data.h / 2, 0, -120)
            compare(scroller.contentY, 0)
            return
        }
        compare(column.height, column.implicitHeight)
        const columnBottom = () => column.mapToItem(panel, 0, column.height).y
        verify(columnBottom() > data.h - 24 + 0.5, "the column ends in the panel: " + columnBottom())
        if (data.barBelow)
            verify(bar.mapToItem(panel, 0, 0).y >= data.h, "the buttons start in the panel: " + bar.mapToItem(panel, 0, 0).y)
        // The wheel where no item takes it: the column's left margin.
        for (let i = 0; i < 30 && scroller.contentY < scroller.contentHeight - scroller.height; ++i)
            mouseWheel(panel, 12, data.h / 2, 0, -120)
        compare(scroller.contentY, scroller.contentHeight - scroller.height)
        fuzzyCompare(columnBottom(), data.h - 24, 0.5)
        verify(barBottom() <= data.h - 24 + 0.5, "the buttons in the panel: " + barBottom())
        verify(bar.mapToItem(panel, 0, 0).y >= 0)
        // Back up: the header shows again.
        for (let i = 0; i < 30 && scroller.contentY > 0; ++i)
            mouseWheel(panel, 12, data.h / 2, 0, 120)
        compare(scroller.contentY, 0)
        compare(header.mapToItem(panel, 0, 0).y, 20)
    }

    function test_backEndsTheEdit() {
        const page = makePage({ mode: "studio", live: true })
        const id = galleryRig.idOf("marked")
        page.openClip(id)
        tryVerify(() => page.editing)
        page.inMs = 1200
        verify(page.draftDirty)
        const back = child(page, "backButton")
        frameWait.waitForRendering(page)
        mouseClick(back)
        verify(!page.editing)
        compare(g.draft(id)["in"], 1200, "the change stored first")
        verify(child(page, "homePlace").visible)
        tryCompare(page, "selId", "")
        verify(!child(page, "panel").visible)
    }

    function test_header_data() {
        return [
            { tag: "no draft", state: "", chip: "" },
            { tag: "restored", state: "restored", chip: "Draft restored" },
            { tag: "saved", state: "saved", chip: "Draft saved" }
        ]
    }
    function test_header(data) {
        const pd = createTemporaryObject(doubleComp, testCase, { draftState: data.state })
        const panel = createTemporaryObject(panelComp, testCase, { page: pd })
        frameWait.waitForRendering(panel)
        const chip = child(panel, "draftChip")
        compare(chip.visible, data.chip !== "")
        if (data.chip !== "") {
            compare(chip.children[0].text, data.chip)
            compare(chip.height, 22)
            fuzzyCompare(chip.width, chip.children[0].implicitWidth + 18, 1)
            compare(chip.radius, 8)
        }
        const name = child(panel, "clipName")
        fuzzyCompare(name.width, name.implicitWidth, 1, "a short name takes its own width")
        const spacer = child(panel, "headerSpacer")
        const header = child(panel, "editorHeader")
        const bar = child(panel, "undoBar")
        fuzzyCompare(bar.x + bar.width, header.width, 1, "the undo bar at the row's right end")
        fuzzyCompare(bar.width, bar.implicitWidth, 1)
        fuzzyCompare(spacer.x + spacer.width + 10, bar.x, 1, "the spacer takes the rest")
        verify(spacer.width > 200)
    }

    function test_longName() {
        const longName = "KORVEL 2026-01-01 10-00-00 " + "a very long clip name ".repeat(8) + "end.mp4"
        const pd = createTemporaryObject(doubleComp, testCase, { sel: { name: longName } })
        const panel = createTemporaryObject(panelComp, testCase, { page: pd })
        frameWait.waitForRendering(panel)
        const name = child(panel, "clipName")
        verify(name.implicitWidth > 520)
        compare(name.width, 520)
        compare(name.elide, Text.ElideMiddle)
        verify(name.truncated)
        compare(name.textFormat, Text.PlainText)
        pd.sel = { name: "<i>x</i>.mp4" }
        compare(name.text, "<i>x</i>.mp4")
    }

    function test_backIgnored_data() {
        return [
            { tag: "export runs", busy: true, rec: "", stops: 0 },
            { tag: "voice take", busy: false, rec: "voice", stops: 0 },
            { tag: "camera take", busy: false, rec: "camera", stops: 0 },
            { tag: "idle", busy: false, rec: "", stops: 2 }
        ]
    }
    function test_backIgnored(data) {
        const pd = createTemporaryObject(doubleComp, testCase, { studioBusy: data.busy, recMode: data.rec })
        const panel = createTemporaryObject(panelComp, testCase, { page: pd })
        frameWait.waitForRendering(panel)
        const back = child(panel, "backButton")
        mouseClick(back)
        back.Accessible.pressAction()
        compare(pd.stopCount, data.stops)
    }

    function test_galleryHasNoBackButton() {
        const pd = createTemporaryObject(doubleComp, testCase, { studioMode: false })
        const panel = createTemporaryObject(panelComp, testCase, { page: pd })
        verify(child(panel, "editorHeader").visible, "editing shows the header")
        verify(!child(panel, "backButton").visible)
        pd.editing = false
        verify(!child(panel, "editorHeader").visible)
        compare(panel.radius, 22)
    }
}
