import QtQuick
import QtTest
import Korvel

// The editor on the studio page at the size it has in the settings window
// at that window's smallest (860 × 560: the page beside the folded menu is
// 795 px wide): every control of the transport row and of the timeline's
// rows lies inside the panel's column, at its own width, with none over
// another; and at the widths where the add bar still fits on one line it
// stays one line of 32 px with the selection group at its right end.
TestCase {
    id: testCase
    name: "StudioNarrow"
    when: windowShown
    width: 1500
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }
    Rectangle { anchors.fill: parent; color: Theme.bg }

    function grabWindow(name) {
        let done = false
        testCase.Window.window.contentItem.grabToImage(r => { r.saveToFile(testShotsDir + "/" + name + ".png"); done = true })
        tryVerify(() => done, 5000)
    }

    // The rectangle of `item` in the coordinates of `to`.
    function rectIn(item, to) {
        const p = item.mapToItem(to, 0, 0)
        return { x: p.x, y: p.y, r: p.x + item.width, b: p.y + item.height }
    }

    // The controls of each row, by object name, as they read from left to
    // right; the selection group is its own line once the add bar wraps.
    readonly property var rows: [
        { what: "transport", names: ["transportTime", "frameBack", "playButton", "frameForward", "loopToggle",
                                     "transportMute", "transportVolume"] },
        { what: "add group", names: ["addText", "addVisual", "addMusic", "recCamera", "recVoice"] },
        { what: "selection group", names: ["startHere", "endHere", "selChipBox"] },
        { what: "ruler row", names: ["zoomPill", "ruler"] },
        { what: "navigation row", names: ["navBack", "navForward", "followBtn", "hbar"] }
    ]

    // Every control inside the column, no narrower than it asks to be, and
    // each row's controls side by side without overlapping.
    function checkInside(page, column) {
        const width = column.width
        for (const row of rows) {
            let prev = null
            for (const name of row.names) {
                const item = findChild(page, name)
                verify(item, name)
                verify(item.visible, name + " shown")
                const r = rectIn(item, column)
                verify(r.x >= 0 && r.r <= width + 0.5,
                       row.what + ": " + name + " spans " + r.x + " .. " + r.r + " of a " + width + " px column")
                if (item.implicitWidth > 0 && name !== "transportTime" && name !== "transportVolume")
                    verify(item.width >= item.implicitWidth - 0.5,
                           name + " squeezed to " + item.width + " of " + item.implicitWidth)
                if (prev)
                    verify(r.x >= prev.r - 0.5, row.what + ": " + name + " over the control before it")
                prev = r
            }
        }
    }

    function test_smallestWindow() {
        const page = rig.openPage(rig.clip60, { width: 795, height: 560 })
        const st = page.studioView
        const column = findChild(page, "transport").parent
        tryCompare(column, "width", 747)
        tryCompare(st, "width", 747)
        verify(st.narrow)
        checkInside(page, column)
        const bar = findChild(st, "addBar")
        // Even the short labels need more than one line here.
        verify(bar.wrapped, "the selection group on a line of its own")
        compare(bar.width, 747)
        compare(bar.implicitHeight, 32 + 6 + 32)
        // The lanes start under the second line and the 38 px ruler row.
        tryCompare(findChild(st, "lanesView"), "y", 70 + 6 + 38 + 6)
        // The selection group's line keeps it at the right end.
        const chip = rectIn(findChild(bar, "selChipBox"), bar)
        compare(chip.r, bar.width)
        verify(rectIn(findChild(bar, "startHere"), bar).y >= rectIn(findChild(bar, "recVoice"), bar).b,
               "the selection group under the add group")
        // The rows under the bar follow the timeline's width again.
        for (const name of ["rulerRow", "lanesView", "navPlace"])
            compare(findChild(st, name).width, 747, name)
        // The stop button that takes the record buttons' place while a take
        // counts down stays inside too.
        page.startRecord(false)
        const stop = findChild(bar, "recStop")
        verify(stop.visible)
        verify(rectIn(stop, column).r <= column.width, "the stop button inside")
        verify(rectIn(stop, bar).r <= rectIn(findChild(bar, "startHere"), bar).x
               || rectIn(stop, bar).b <= rectIn(findChild(bar, "startHere"), bar).y, "the stop button beside the group")
        page.stopRecord()
        grabWindow("studio-narrow-795")
    }

    // Where both groups fit, the bar is the one line it always was: 32 px
    // high, the add group from the left, the selection group ending at the
    // right edge, at least 12 px apart; one pixel less and it wraps.
    function test_oneLineWhereItFits() {
        const page = rig.openPage(rig.clip60, { width: 1448, height: 800 })
        const st = page.studioView
        const bar = findChild(st, "addBar")
        const addRow = findChild(bar, "addRow")
        const selRow = findChild(bar, "selRow")
        const cases = [
            { timeline: 1400, wrapped: false },
            { timeline: 1399, wrapped: false },
            { timeline: 1100, wrapped: false },
            { fit: 0, wrapped: false },
            { fit: -1, wrapped: true }
        ]
        for (const c of cases) {
            const w = c.timeline !== undefined ? c.timeline
                                               : addRow.implicitWidth + 12 + selRow.implicitWidth + c.fit
            page.width = w + 48
            tryCompare(st, "width", w)
            // The rows take their new labels on the next polish.
            tryCompare(bar, "wrapped", c.wrapped, 5000, "at " + w)
            verify(frameWait.waitForRendering(bar, 5000), "a frame at " + w)
            compare(bar.wrapped, c.wrapped, "still at " + w)
            if (c.wrapped) {
                compare(bar.implicitHeight, 70, "at " + w)
                continue
            }
            compare(bar.implicitHeight, 32, "at " + w)
            tryCompare(findChild(st, "lanesView"), "y", 32 + 6 + 38 + 6)
            const first = rectIn(findChild(bar, "addText"), bar)
            const last = rectIn(findChild(bar, "recVoice"), bar)
            const start = rectIn(findChild(bar, "startHere"), bar)
            const chip = rectIn(findChild(bar, "selChipBox"), bar)
            compare(chip.r, w, "the chip at the right end at " + w)
            compare(first.y, 0, "one line at " + w)
            compare(start.y, 0, "one line at " + w)
            verify(start.x - last.r >= 12 - 0.5, "the groups apart at " + w)
            checkInside(page, findChild(page, "transport").parent)
        }
        page.width = 1448
        tryCompare(st, "width", 1400)
        grabWindow("studio-narrow-1400")
    }
}
