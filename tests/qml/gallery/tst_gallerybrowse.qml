import QtQuick
import QtTest
import Korvel

// The browse column on the real gallery model: the grid's columns and cells,
// the tiles with their pictures, badges and labels, the count line, the
// empty state, the chips and what clicks select.
TestCase {
    id: testCase
    name: "GalleryBrowse"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1000; height: 700 } }
    Component { id: browseComp; GalleryBrowse { width: 700; height: 600 } }
    // The page as the column sees it, with a counter for the viewer.
    Component {
        id: doubleComp
        QtObject {
            id: pd
            property var helper: null
            readonly property var g: app.gallery
            property string selId: ""
            property int openFullCount: 0
            readonly property var filters: helper.filters
            function kindLabel(k) { return helper.kindLabel(k) }
            function kindColor(k) { return helper.kindColor(k) }
            function kindTitle(k) { return helper.kindTitle(k) }
            function fmt(ms) { return helper.fmt(ms) }
            function sizeText(b) { return helper.sizeText(b) }
            function openFull() { ++openFullCount }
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

    function grid(browse) { return child(browse, "grid") }

    // The tile of an id among the grid's live tiles.
    function tileOf(browse, id) {
        const items = grid(browse).contentItem.children
        for (let i = 0; i < items.length; ++i) {
            if (items[i].itemId === id)
                return items[i]
        }
        return null
    }

    function makeBrowse(width, props) {
        const helper = createTemporaryObject(pageComp, testCase, { visible: false })
        const pd = createTemporaryObject(doubleComp, testCase, { helper: helper })
        const b = createTemporaryObject(browseComp, testCase, Object.assign({ page: pd, width: width }, props || {}))
        verify(b)
        frameWait.waitForRendering(b)
        return b
    }

    function cleanup() {
        app.gallery = galleryRig.full
        galleryRig.full.filter = "all"
        galleryRig.empty.filter = "all"
        mouseMove(testCase, 995, 695)
    }

    function test_gridGeometry_data() {
        return [
            { tag: "560", w: 560, cols: 3, cell: 186, frame: [172, 97], row: 143 },
            { tag: "559", w: 559, cols: 2, cell: 279, frame: [265, 149], row: 195 },
            { tag: "300", w: 300, cols: 2, cell: 150, frame: [136, 77], row: 123 },
            { tag: "299", w: 299, cols: 1, cell: 299, frame: [285, 160], row: 206 },
            { tag: "900", w: 900, cols: 3, cell: 300, frame: [286, 161], row: 207 }
        ]
    }
    function test_gridGeometry(data) {
        const b = makeBrowse(data.w)
        const gr = grid(b)
        compare(gr.width, data.w)
        compare(gr.cols, data.cols)
        compare(gr.cellWidth, data.cell)
        compare(gr.cellHeight, data.row)
        const t = tileOf(b, g.idAt(0))
        verify(t)
        const frame = child(t, "frame")
        compare([frame.width, frame.height], data.frame)
        compare(frame.radius, 14)
        const pic = child(t, "picture")
        compare([pic.x, pic.y, pic.width, pic.height], [2, 2, data.frame[0] - 4, data.frame[1] - 4])
        verify(pic.layer.enabled, "the picture is a masked layer")
        compare(child(t, "gameLabel").mapToItem(t, 0, 0).y, data.frame[1] + 7)
        verify(gr.clip)
        compare(gr.boundsBehavior, Flickable.StopAtBounds)
    }

    function test_pictureFill_data() {
        return [
            { tag: "9:16 clip", role: "vertical", fill: Image.PreserveAspectFit, upright: true },
            { tag: "shot", role: "shot1", fill: Image.PreserveAspectCrop, upright: false },
            { tag: "cover", role: "cover", fill: Image.PreserveAspectCrop, upright: false }
        ]
    }
    function test_pictureFill(data) {
        const b = makeBrowse(900)
        const t = tileOf(b, galleryRig.idOf(data.role))
        verify(t)
        const img = child(t, "thumb")
        compare(img.fillMode, data.fill)
        compare(img.sourceSize.width, 480)
        verify(img.asynchronous)
        verify(img.cache)
        tryCompare(img, "status", Image.Ready, 15000)
        if (data.upright) {
            verify(img.paintedHeight >= img.height - 1)
            verify(img.paintedWidth < img.width / 2, "whole and upright, the frame's colour beside it")
        } else {
            verify(img.paintedWidth >= img.width - 0.5 && img.paintedHeight >= img.height - 0.5,
                   "fills the frame, cropped")
            verify(img.paintedWidth > img.width + 0.5 || img.paintedHeight > img.height + 0.5)
        }
    }

    function test_thumbnailArrives() {
        const name = "KORVEL 2026-02-01 10-00-00.mp4"
        verify(galleryRig.addFile("marked.mp4", name, 3600 * 1000))
        g.refresh()
        const b = makeBrowse(900)
        let id = ""
        for (let r = 0; r < g.count; ++r) {
            if (g.get(g.idAt(r)).name === name)
                id = g.idAt(r)
        }
        verify(id !== "")
        const t = tileOf(b, id)
        verify(t)
        // Until the model has made the picture and read the file.
        if (!t.hasThumb) {
            const ph = child(t, "placeholder")
            verify(ph.visible)
            compare(ph.opacity, 0.35)
            compare(ph.width, 32)
            verify(ph.source.toString().endsWith("res/icons/record.svg"))
        }
        tryVerify(() => tileOf(b, id) && tileOf(b, id).hasThumb && tileOf(b, id).durationMs > 0
                  && tileOf(b, id).markers.length === 3, 15000)
        const done = tileOf(b, id)
        verify(!child(done, "placeholder").visible)
        verify(child(done, "durationBadge").visible)
        compare(child(done, "durationBadge").text, "0:12")
        compare(child(done, "markerBadge").text, "◆ 3")
        verify(galleryRig.removeFile(name))
        g.refresh()
    }

    function test_placeholderOfAPicture() {
        const name = "KORVEL Shot 2026-02-02 10-00-00-000.png"
        verify(galleryRig.addFile("shot.png", name, 3600 * 1000))
        g.refresh()
        const b = makeBrowse(900)
        let found = null
        for (let r = 0; r < g.count; ++r) {
            const it = g.get(g.idAt(r))
            if (it.name === name)
                found = tileOf(b, it.itemId)
        }
        verify(found)
        if (!found.hasThumb)
            verify(child(found, "placeholder").source.toString().endsWith("res/icons/screenshot.svg"))
        verify(galleryRig.removeFile(name))
        g.refresh()
    }

    function test_badges_data() {
        return [
            { tag: "marked clip", role: "marked", kind: "CLIP", duration: "0:12", markers: "◆ 3" },
            { tag: "replay", role: "replay", kind: "REPLAY", duration: "0:02", markers: "" },
            { tag: "9:16", role: "vertical", kind: "9:16", duration: "0:02", markers: "" },
            { tag: "shot", role: "shot1", kind: "SHOT", duration: "", markers: "" },
            { tag: "cover", role: "cover", kind: "COVER", duration: "", markers: "" }
        ]
    }
    function test_badges(data) {
        const b = makeBrowse(900)
        const id = galleryRig.idOf(data.role)
        tryVerify(() => g.get(id).durationMs > 0 || !g.get(id).isVideo, 15000)
        const t = tileOf(b, id)
        const kind = child(t, "kindBadge")
        verify(kind.visible)
        compare(kind.text, data.kind)
        compare([kind.x, kind.y], [8, 8])
        const dur = child(t, "durationBadge")
        compare(dur.visible, data.duration !== "")
        if (data.duration !== "") {
            compare(dur.text, data.duration)
            const frame = child(t, "frame")
            compare(dur.x + dur.width, frame.width - 8)
            compare(dur.y + dur.height, frame.height - 8)
        }
        const marks = child(t, "markerBadge")
        compare(marks.visible, data.markers !== "")
        if (data.markers !== "") {
            compare(marks.text, data.markers)
            verify(sameColor(marks.tint, Theme.marker))
        }
        verify(!child(t, "draftBadge").visible)
    }

    function test_draftBadge() {
        const id = galleryRig.idOf("named")
        const b = makeBrowse(900)
        g.setDraft(id, { "in": 100, out: 1500 })
        const t = tileOf(b, id)
        const badge = child(t, "draftBadge")
        tryVerify(() => badge.visible)
        compare(badge.text, "DRAFT")
        verify(sameColor(badge.tint, Theme.accentSoft))
        compare(badge.x + badge.width, child(t, "frame").width - 8)
        g.setDraft(id, {})
        tryVerify(() => !child(tileOf(b, id), "draftBadge").visible)
    }

    function test_labelRow_data() {
        return [
            { tag: "game", role: "marked", left: "<b>x</b>", day: "date" },
            { tag: "cover of a clip with a game", role: "cover", left: "<b>x</b>", day: "date" },
            { tag: "no game", role: "shot1", left: "Screenshot", day: "date" },
            { tag: "replay of yesterday", role: "replay", left: "Instant Replay", day: "Yesterday" },
            { tag: "9:16 of today", role: "vertical", left: "Vertical 9:16", day: "time" }
        ]
    }
    function test_labelRow(data) {
        const b = makeBrowse(900)
        const id = galleryRig.idOf(data.role)
        const it = g.get(id)
        const t = tileOf(b, id)
        const left = child(t, "gameLabel")
        compare(left.text, data.left, "shown as typed")
        compare(left.textFormat, Text.PlainText)
        compare(left.elide, Text.ElideRight)
        const right = child(t, "dayLabel")
        if (data.day === "time") {
            compare(it.dayText, "Today")
            compare(right.text, it.timeText)
            verify(/^\d{1,2}:\d\d [AP]M$/.test(right.text), right.text)
        } else if (data.day === "date") {
            compare(right.text, it.dayText)
            verify(/^[A-Z][a-z]{2} \d{1,2}$/.test(right.text), right.text)
        } else {
            compare(right.text, data.day)
        }
        compare(left.x + left.width + 6, right.x)
        compare(right.x + right.width, child(t, "frame").width)
    }

    function countText(b) {
        return child(b, "countLine").children[0].text
    }

    function test_countLine() {
        app.gallery = galleryRig.empty
        const b = makeBrowse(900)
        compare(countText(b), "0 files · 0 B")
        compare(child(b, "countLine").Accessible.name, "Gallery count 0")
        verify(galleryRig.sparseFile("KORVEL Shot 2026-02-03 10-00-00-000.png", 52428800))
        galleryRig.empty.refresh()
        compare(countText(b), "1 file · 50.0 MB")
        app.gallery = galleryRig.full
        galleryRig.full.filter = "shot"
        compare(countText(b).split(" · ")[0], "2 files")
        compare(child(b, "countLine").Accessible.name, "Gallery count 2")
        app.gallery = null
        compare(countText(b), "")
        compare(child(b, "countLine").Accessible.name, "")
        verify(galleryRig.removeSparseFile("KORVEL Shot 2026-02-03 10-00-00-000.png"))
        galleryRig.empty.refresh()
    }

    function test_emptyState() {
        app.gallery = galleryRig.empty
        const b = makeBrowse(900)
        verify(!grid(b).visible)
        verify(child(b, "emptyState").visible)
        compare(child(b, "emptyTitle").text, "Nothing saved yet")
        verify(child(b, "emptyBody").text.endsWith("Folder: " + galleryRig.empty.folderShown))
        verify(galleryRig.empty.folderShown !== "")
        verify(child(b, "emptyBody").width <= 460)
        verify(galleryRig.sparseFile("KORVEL Shot 2026-02-03 10-00-00-000.png", 1000))
        galleryRig.empty.refresh()
        verify(grid(b).visible)
        verify(!child(b, "emptyState").visible)
        galleryRig.empty.filter = "clip"
        verify(!grid(b).visible)
        compare(child(b, "emptyTitle").text, "Nothing of this kind yet")
        compare(countText(b), "0 files · 0 B")
        app.gallery = null
        compare(child(b, "emptyTitle").text, "Nothing saved yet")
        verify(child(b, "emptyBody").text.endsWith("Folder: "))
        verify(galleryRig.removeSparseFile("KORVEL Shot 2026-02-03 10-00-00-000.png"))
        galleryRig.empty.filter = "all"
        galleryRig.empty.refresh()
    }

    function test_chips() {
        const page = createTemporaryObject(pageComp, testCase)
        const b = child(page, "browse")
        frameWait.waitForRendering(b)
        const names = []
        for (const f of page.filters)
            names.push(child(b, "chip_" + f.value).Accessible.name)
        compare(names, ["All", "Clips", "Replays", "Vertical", "Shots", "Covers"])
        const all = child(b, "chip_all")
        verify(all.on)
        verify(all.Accessible.checked)
        compare(all.Accessible.role, Accessible.RadioButton)
        compare([all.height, all.radius], [34, 17])
        compare(all.width, all.children[0].implicitWidth + 26)
        verify(sameColor(all.children[0].color, Theme.accentSoft))
        page.selId = galleryRig.idOf("shot2")

        const shots = child(b, "chip_shot")
        verify(sameColor(shots.color, Theme.bg))
        mouseMove(shots, 10, 10)
        tryVerify(() => sameColor(shots.color, Theme.surfaceHover))
        mouseClick(shots)
        compare(g.filter, "shot")
        compare(page.selId, galleryRig.idOf("shot2"), "a selection the filter shows is kept")
        verify(shots.on)
        verify(shots.Accessible.checked)
        verify(!all.Accessible.checked)
        verify(!sameColor(shots.color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)),
               "the fill fades")
        tryVerify(() => sameColor(shots.color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)))
        verify(sameColor(shots.border.color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)))

        child(b, "chip_clip").Accessible.pressAction()
        compare(g.filter, "clip")
        compare(page.selId, g.firstId, "otherwise the first row")
        compare(page.sel.kind, "clip")
    }

    function test_chipsWrap() {
        const b = makeBrowse(300)
        const line = child(b, "filterLine")
        const count = child(b, "countLine")
        verify(count.y > 0, "the line continues below")
        verify(line.height > 34)
        compare(grid(b).y, line.height + 14)
    }

    function test_pointer_data() {
        return [
            { tag: "single click", act: "click", opened: 0 },
            { tag: "double click", act: "double", opened: 1 },
            { tag: "accessible press", act: "press", opened: 0 }
        ]
    }
    function test_pointer(data) {
        const b = makeBrowse(900)
        const id = galleryRig.idOf("replay")
        const t = tileOf(b, id)
        compare(t.Accessible.name, "Open " + g.get(id).name)
        compare(t.Accessible.role, Accessible.Button)
        if (data.act === "click")
            mouseClick(t, t.width / 2, t.height - 5)
        else if (data.act === "double")
            mouseDoubleClickSequence(t, t.width - 5, 20)
        else
            t.Accessible.pressAction()
        compare(b.page.selId, id)
        compare(b.page.openFullCount, data.opened)
        verify(t.selected)
        verify(sameColor(child(t, "outline").border.color, Theme.accent))
        compare(child(t, "outline").border.width, 2)
        compare(child(t, "mouse").cursorShape, Qt.PointingHandCursor)
    }

    function test_keysMoveNothing() {
        const page = createTemporaryObject(pageComp, testCase)
        const b = child(page, "browse")
        frameWait.waitForRendering(b)
        verify(page.selId !== "")
        const t = tileOf(b, g.idAt(1))
        mouseClick(t)
        for (const k of [Qt.Key_Right, Qt.Key_Down, Qt.Key_Left, Qt.Key_Up, Qt.Key_End, Qt.Key_Space])
            keyClick(k)
        compare(page.selId, g.idAt(1))
        verify(!grid(b).activeFocus)
    }

    function test_hoverOutline() {
        const b = makeBrowse(900)
        const t = tileOf(b, galleryRig.idOf("shot1"))
        verify(sameColor(child(t, "outline").border.color, Theme.border))
        mouseMove(t, t.width - 3, t.height - 3)
        tryVerify(() => sameColor(child(t, "outline").border.color, Theme.textMuted),
                  2000, "the whole cell, gaps included")
    }

    function test_plainNames() {
        const b = makeBrowse(900)
        const id = galleryRig.idOf("named")
        compare(tileOf(b, id).Accessible.name, "Open KORVEL 2026-01-05 10-00-00 <i>.mp4")
    }
}
