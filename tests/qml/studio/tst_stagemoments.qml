import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The stage's moments panel: its layout rules beside a stand-in page, then
// beside the studio page (the 20 s clip, markers at 5 and 12 s) with the
// page's timeline as its strip: the current moment, renaming, adding and
// removing, the thumbnails from the contact sheet, the flyout.
TestCase {
    id: testCase
    name: "StageMoments"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    Component {
        id: fakePage
        QtObject {
            property var moments: []
            property QtObject player: QtObject { property real position: 0 }
            function fmt1(ms) { return (ms / 1000).toFixed(1) }
            function scrubTo(ms) {}
        }
    }
    QtObject {
        id: noSheet
        property string stripUrl: ""
        property int stripCount: 0
        property int stripCols: 1
        property int stripTileW: 0
        property int stripTileH: 0
        function stripIndexAt(ms) { return 0 }
    }
    Component {
        id: panelComp
        StageMoments { x: 12; y: 14; width: 220; height: 400 }
    }
    function fakeMoments(n) {
        const list = []
        for (let i = 0; i < n; ++i)
            list.push({ ms: 1000 * (i + 1), file: false, key: String(1000 * (i + 1)), name: "Marker " + (i + 1),
                        note: "added in Studio" })
        return list
    }
    function grabWindow(name) {
        let done = false
        testCase.Window.window.contentItem.grabToImage(r => { r.saveToFile(testShotsDir + "/" + name + ".png"); done = true })
        tryVerify(() => done, 5000)
    }

    function test_layoutRules() {
        const page = createTemporaryObject(fakePage, testCase)
        const mo = createTemporaryObject(panelComp, testCase, { page: page, strip: noSheet })
        const hint = findChild(mo, "hint")
        mo.height = 300
        verify(!hint.visible, "300 px: no hint")
        mo.height = 301
        verify(hint.visible, "301 px: the hint")

        // Flyout heights.
        const flyouts = [[0, 400, 122], [1, 400, 128], [3, 400, 244], [10, 500, 500]]
        for (const f of flyouts) {
            page.moments = fakeMoments(f[0])
            mo.height = f[1]
            compare(mo.flyoutH, f[2], f[0] + " moments")
        }

        // The compact rail: only what fits, none past the bottom.
        mo.compact = true
        mo.width = 44
        page.moments = fakeMoments(10)
        const minis = findChild(mo, "minis")
        for (const c of [[117, 0], [118, 1], [300, 7], [376, 9]]) {
            mo.height = c[0]
            compare(minis.count, c[1], c[0] + " px")
            if (c[1] > 0) {
                const last = minis.itemAt(c[1] - 1)
                verify(last.mapToItem(mo, 0, last.height).y <= mo.height, "inside the panel at " + c[0])
            }
        }

        // The badge: 16 px, then wider; hidden with none while the chip shows 0.
        const badge = findChild(mo, "badge")
        const label = badge.children[0]
        verify(label.implicitWidth > 8 && badge.width === label.implicitWidth + 8, "\"10\" is wider: " + badge.width)
        page.moments = fakeMoments(1)
        verify(label.implicitWidth <= 8)
        compare(badge.width, 16, "\"1\"")
        page.moments = []
        verify(!badge.visible)
        compare(findChild(mo, "countChip").children[0].text, "0")
    }

    // The stage's dark ground under the panel.
    Component { id: groundComp; Rectangle { x: 0; y: 0; width: 330; height: 520; color: Theme.bg } }

    function openPanel(props, clip) {
        const page = rig.openPage(clip || rig.clip20)
        createTemporaryObject(groundComp, testCase)
        const mo = createTemporaryObject(panelComp, testCase,
                                         Object.assign({ page: page, strip: page.studioView }, props || {}))
        // The clip's two markers come with the gallery's reading of the
        // folder's files, behind the other clips' on a busy machine.
        if (!clip)
            tryVerify(() => mo.items.length === 2, 30000, "the clip's two markers")
        return [page, mo]
    }
    function rows(mo, name) {
        const lv = findChild(mo, name)
        lv.forceLayout()
        const out = []
        for (let i = 0; i < lv.count; ++i)
            out.push(lv.itemAtIndex(i))
        return out
    }

    function test_currentAndRows() {
        const [page, mo] = openPanel()
        compare(mo.items.map(m => [m.ms, m.name]), [[5000, "Marker 1"], [12000, "Marker 2"]])
        page.addMoment(10000)
        compare(mo.items.length, 3)
        const cases = [[0, -1], [4939, -1], [4940, 0], [9939, 0], [9940, 1], [12000, 2]]
        for (const c of cases) {
            rig.seek(page, c[0])
            compare(mo.current, c[1], "at " + c[0])
        }
        const r = rows(mo, "wideList")
        compare(r.length, 3)
        verify(r[2].on)
        compare(r[2].color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14))
        // Hover: the current row keeps its fill; the tools only under the pointer.
        mouseMove(r[2], 30, 26)
        compare(r[2].color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14))
        compare([findChild(r[2], "tools").opacity, findChild(r[1], "tools").opacity], [1, 0])
        mouseMove(r[1], 30, 26)
        compare(r[1].color, Theme.surfaceHover)
        compare([findChild(r[2], "tools").opacity, findChild(r[1], "tools").opacity], [0, 1])
        compare(r[1].Accessible.name, "Moment Marker 2 at 0:10.0")

        // Add within 60 ms of a moment: nothing; a click on a row jumps.
        rig.seek(page, 12040)
        mouseClick(findChild(mo, "wideAdd"))
        compare(mo.items.length, 3)
        rig.seek(page, 15000)
        mouseClick(findChild(mo, "wideAdd"))
        compare(mo.items.length, 4)
        // The add buttons also work during a take, when M is off.
        page.recMode = "voice"
        rig.seek(page, 17000)
        findChild(mo, "wideAdd").Accessible.pressAction()
        compare(mo.items.length, 5)
        page.recMode = ""
        mouseClick(rows(mo, "wideList")[0], 30, 26)
        tryVerify(() => Math.abs(page.gPlayer.position - 5000) < 1, 5000, "jumped")

        // Remove a file marker: hidden; an added one: deleted; names forgotten.
        page.renameMoment(mo.items[0], "Kill")
        compare(mo.items[0].name, "Kill")
        mouseClick(findChild(rows(mo, "wideList")[0], "removeTool"))
        compare(mo.items.map(m => m.ms), [10000, 12000, 15000, 17000])
        compare(page.momentsHidden, [5000])
        verify(page.momentNames["5000"] === undefined, "its name forgotten")
        findChild(rows(mo, "wideList")[0], "removeTool").Accessible.pressAction()
        compare(mo.items.map(m => m.ms), [12000, 15000, 17000])
        compare(page.momentsAdded, [15000, 17000])
    }

    function test_rename() {
        const [page, mo] = openPanel()
        let r = rows(mo, "wideList")
        mouseDoubleClickSequence(r[0], 30, 26)
        tryVerify(() => Math.abs(page.gPlayer.position - 5000) < 1, 5000, "jumped")
        const edit = findChild(r[0], "nameEdit")
        verify(r[0].editing && edit.visible && edit.activeFocus)
        compare(edit.selectedText, "Marker 1")
        // Escape: the old name; the editor stays open.
        keySequence("K,i,l,l")
        keyClick(Qt.Key_Escape)
        verify(!r[0].editing)
        compare(mo.items[0].name, "Marker 1")
        verify(page.editing, "the editor stays open")

        // 70 characters: 60 kept.
        findChild(r[0], "renameTool").Accessible.pressAction()
        verify(edit.activeFocus)
        edit.text = "x".repeat(70)
        keyClick(Qt.Key_Return)
        compare(mo.items[0].name, "x".repeat(60))
        // Enter on empty: the default name.
        mouseClick(findChild(r[0], "renameTool"))
        edit.selectAll()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Return)
        compare(mo.items[0].name, "Marker 1")

        // A new list of the same moments while typing: the text stays.
        r = rows(mo, "wideList")
        mouseClick(findChild(r[1], "renameTool"))
        const edit2 = findChild(r[1], "nameEdit")
        keySequence("a,c,e")
        const before = mo.items
        page.momentsHidden = page.momentsHidden.slice()
        verify(mo.items !== before, "the list was recomputed")
        const again = rows(mo, "wideList")[1]
        verify(again.editing, "still editing")
        compare([findChild(again, "nameEdit").text, findChild(again, "nameEdit").cursorPosition], ["ace", 3])
        // Focus moved away: stored.
        page.forceActiveFocus()
        compare(mo.items[1].name, "ace")

        // A moment removed while its name is edited renames nothing.
        mouseClick(findChild(rows(mo, "wideList")[0], "renameTool"))
        keySequence("Z")
        page.removeMoment(mo.items[0])
        compare(mo.items.map(m => m.name), ["ace"])
        verify(page.momentNames["5000"] === undefined, "no name for the removed moment")
        grabWindow("stage-moments-wide")
    }

    function test_thumbnails_data() {
        return [{ tag: "16:9", clip: rig.clip20, tileH: 38.25 }, { tag: "9:16", clip: rig.clipTall, tileH: 68 * 16 / 9 }]
    }
    function test_thumbnails(row) {
        const [page, mo] = openPanel({}, row.clip)
        const st = page.studioView
        if (page.moments.length === 0)
            page.addMoment(5000)
        tryVerify(() => mo.items.length > 0, 5000)
        const thumb = findChild(rows(mo, "wideList")[0], "rowThumb")
        const sheet = findChild(thumb, "thumbSheet")
        if (st.stripUrl === "")
            verify(!sheet.visible, "a plain box before the sheet")
        tryVerify(() => st.stripUrl !== "" && st.stripTileW > 0, 30000, "the contact sheet")
        verify(sheet.visible)
        const k = 68 / st.stripTileW
        compare(sheet.width, st.stripCols * st.stripTileW * k)
        const idx = st.stripIndexAt(mo.items[0].ms)
        compare(thumb.idx, idx)
        compare(sheet.x, -(idx % st.stripCols) * 68)
        const tileH = st.stripTileH * k
        verify(Math.abs(tileH - row.tileH) < 0.5, "the tile " + row.tileH + " px high: " + tileH)
        compare(sheet.y, -Math.floor(idx / st.stripCols) * tileH + (40 - tileH) / 2)
        tryCompare(sheet, "status", Image.Ready, 10000)
        if (row.clip === rig.clip20)
            grabWindow("stage-moments-wide-thumbs")
    }

    function test_compactFlyout() {
        const [page, mo] = openPanel({ compact: true, width: 44, height: 376 })
        const flag = findChild(mo, "flagBtn")
        const flyout = findChild(mo, "flyout")
        compare(findChild(mo, "badge").width, 16)
        mouseClick(flag)
        tryCompare(flyout, "opened", true)
        compare(flyout.height, 52 * 2 + 12 + 70)
        compare(flag.border.color, Theme.accent)
        const p = flyout.contentItem.mapToItem(mo, 0, 0)
        compare([p.x, p.y], [44 + 8 + 10, 10])
        grabWindow("stage-moments-compact-flyout")
        // The flag button closes it and does not reopen it.
        mouseClick(flag)
        tryCompare(flyout, "visible", false)
        compare(flyout.opened, false)
        mouseClick(flag)
        tryCompare(flyout, "opened", true)
        // A press outside closes it.
        mouseClick(testCase, 600, 700)
        tryCompare(flyout, "visible", false)
    }

    function test_renamedChapter() {
        const [page, mo] = openPanel()
        const r = rows(mo, "wideList")
        mouseDoubleClickSequence(r[0], 30, 26)
        verify(findChild(r[0], "nameEdit").activeFocus)
        findChild(r[0], "nameEdit").text = "Kill"
        keyClick(Qt.Key_Return)
        compare(mo.items[0].name, "Kill")
        // Six seconds at the clip's own size: the renamed moment (5000 ms)
        // is a chapter of them.
        page.inMs = 0
        page.outMs = 6000
        page.startExport()
        tryVerify(() => page.toast.indexOf("Exported") === 0, 120000, "the export's message: " + page.toast)
        const out = studioMedia.path(rig.clip20.replace(".mp4", " (edit).mp4"))
        const titles = studioMedia.chapters(out).map(c => c.title)
        verify(titles.indexOf("Kill") >= 0, "the chapter's title: " + JSON.stringify(titles))
        verify(titles.indexOf("Marker 1") < 0)
    }
}
