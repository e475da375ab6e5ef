import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Korvel
import "../../../qml/StudioModel.js" as StudioModel

// The Studio home over the real catalogue: its texts and grid arithmetic as
// tables, then on the page: the draft strip and the clip grid, their filter,
// dates and scrolling, a page that is not shown, the first showing from the
// settings window's page stack, opening a clip from a card or a tile,
// outside text, the accessible names; grabs of the home with drafts, of its
// empty state and of its first showing.
TestCase {
    id: testCase
    name: "StudioHome"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }
    // The settings window's backdrop, for the grabs.
    Rectangle { anchors.fill: parent; color: Theme.bg }

    readonly property real minute: 60000
    readonly property real hour: 60 * minute

    function test_ago_data() {
        return [
            { tag: "20 s", d: 20000, text: "Edited just now" },
            { tag: "29 s", d: 29000, text: "Edited just now" },
            { tag: "30 s", d: 30000, text: "Edited 1 min ago" },
            { tag: "45 min", d: 45 * minute, text: "Edited 45 min ago" },
            { tag: "59 min 30 s", d: 59.5 * minute, text: "Edited an hour ago" },
            { tag: "70 min", d: 70 * minute, text: "Edited an hour ago" },
            { tag: "90 min", d: 90 * minute, text: "Edited 2 hours ago" },
            { tag: "5 h", d: 5 * hour, text: "Edited 5 hours ago" },
            { tag: "23 h 30 min", d: 23.5 * hour, text: "Edited yesterday" },
            { tag: "30 h", d: 30 * hour, text: "Edited yesterday" },
            { tag: "36 h", d: 36 * hour, text: "Edited 2 days ago" },
            { tag: "3 days", d: 72 * hour, text: "Edited 3 days ago" },
            { tag: "the future", d: -5 * hour, text: "Edited just now" }
        ]
    }
    function test_ago(row) {
        const now = 1797000000000
        compare(StudioModel.ago(now - row.d, now), row.text)
    }

    function test_what_data() {
        return [
            { tag: "untouched", d: { trimmed: false, layers: 0 }, text: "Started" },
            { tag: "trimmed, 2 layers", d: { trimmed: true, layers: 2 }, text: "Trimmed · 2 layers" },
            { tag: "1 layer", d: { trimmed: false, layers: 1 }, text: "1 layer" },
            { tag: "trimmed only", d: { trimmed: true, layers: 0 }, text: "Trimmed" }
        ]
    }
    function test_what(row) {
        compare(StudioModel.what(row.d), row.text)
    }

    function test_homeGrid_data() {
        return [
            { tag: "459", w: 459, cols: 2, cellW: 229 },
            { tag: "690", w: 690, cols: 3, cellW: 230 },
            { tag: "1000", w: 1000, cols: 4, cellW: 250, frameW: 236, frameH: 133, cellH: 183 },
            { tag: "200", w: 200, cols: 2, cellW: 100 }
        ]
    }
    function test_homeGrid(row) {
        const g = StudioModel.homeGrid(row.w)
        compare([g.cols, g.cellW], [row.cols, row.cellW])
        if (row.frameW !== undefined)
            compare([g.frameW, g.frameH, g.cellH], [row.frameW, row.frameH, row.cellH])
    }

    // --- on the page

    function child(item, name) { return findChild(item, name) }
    function all(item, name) {
        const out = []
        const walk = function (i) {
            if (!i)
                return
            if (i.objectName === name)
                out.push(i)
            const kids = i.children || []
            for (let k = 0; k < kids.length; ++k)
                walk(kids[k])
            if (i.contentItem && i.contentItem !== i)
                walk(i.contentItem)
        }
        walk(item)
        return out.filter((v, k) => out.indexOf(v) === k)
    }
    function homeOf(page) { return child(page, "homePlace") }
    function cards(page) { return all(homeOf(page), "draftCard") }
    function tiles(page) { return all(homeOf(page), "clipTile") }

    // A draft with `layers` captions, trimmed or not, on the clip `name`.
    function makeDraft(name, layers, trimmed) {
        const list = []
        for (let i = 0; i < layers; ++i)
            list.push({ type: "caption", text: "c" + i, start: 0, end: 1000 })
        verify(app.gallery.setDraft(rig.idOf(name), { "in": trimmed ? 1000 : 0, out: trimmed ? 4000 : 0, layers: list }))
    }

    function test_listsAndCards() {
        rig.freshFolder()
        makeDraft(rig.clip60, 0, false)
        makeDraft(rig.clipTall, 1, false)
        makeDraft(rig.clip20, 2, true)
        const now = Date.now()
        verify(studioMedia.stampDraft(rig.idOf(rig.clip60), now - 5 * hour))
        verify(studioMedia.stampDraft(rig.idOf(rig.clipTall), now - 45 * minute))
        verify(studioMedia.stampDraft(rig.idOf(rig.clip20), now - 20000))
        const page = rig.makePage({ width: 1272 })
        const home = homeOf(page)
        verify(home.visible)
        tryVerify(() => home.draftList.length === 3, 5000)
        compare(home.clipList.length, rig.videoCount)
        tryVerify(() => cards(page).length === 3 && tiles(page).length === rig.videoCount, 5000)

        // The most recently edited first, with the accent border.
        const c = cards(page).sort((a, b) => a.x - b.x)
        compare(c.map(k => k.modelData.name), [rig.clip20, rig.clipTall, rig.clip60])
        compare(c.map(k => child(k, "cardWhat").text), ["Trimmed · 2 layers", "1 layer", "Started"])
        compare(c.map(k => child(k, "cardAgo").text), ["Edited just now", "Edited 45 min ago", "Edited 5 hours ago"])
        compare(c.map(k => child(k, "cardTitle").text), ["Clip", "Vertical 9:16", "Clip"])
        compare([c[0].width, c[0].height, c[0].radius], [360, 96, 14])
        compare(c[0].border.color, Theme.accent)
        compare(c[1].border.color, Theme.border)
        const box = child(c[0], "cardThumbBox")
        compare([box.x, box.y, box.width, box.height], [8, 8, 142, 80])
        compare(child(home, "draftCount").text, "3 drafts")
        compare(c[1].x - c[0].x, 374, "14 px apart")

        // Accessible names and roles.
        compare(c[0].Accessible.name, "Continue " + rig.clip20)
        compare(c[0].Accessible.role, Accessible.Button)
        compare(child(home, "draftCount").Accessible.name, "Studio drafts 3")
        compare(child(home, "clipCount").Accessible.name, "Studio clips " + rig.videoCount)
        verify(!child(home, "clipCount").visible)
        const chip = child(home, "homeChip_vertical")
        compare([chip.Accessible.name, chip.Accessible.role, chip.Accessible.checked],
                ["Studio Vertical", Accessible.RadioButton, false])
        compare(child(home, "homeChip_all").Accessible.checked, true)
        const t = tiles(page)
        compare(t[0].Accessible.role, Accessible.Button)
        verify(t.every(k => k.Accessible.name === "Edit " + k.modelData.name))
        page.showToast("Exported x.mp4 · 3.0 s")
        const message = child(home, "homeMessage")
        verify(message.visible)
        compare(message.Accessible.name, "Studio message Exported x.mp4 · 3.0 s")
        compare(message.Accessible.role, Accessible.StaticText)

        const grid = child(home, "clipGrid")
        compare(grid.width, 1200)

        // Hovering a tile: the accent frame and the pill.
        grid.positionViewAtIndex(home.clipList.findIndex(e => e.name === rig.clip20), 0)
        const tile = tiles(page).find(k => k.modelData.name === rig.clip20)
        verify(tile.visible)
        mouseMove(tile, 100, 60)
        tryVerify(() => child(tile, "hoverPill").visible, 2000)
        const pill = child(tile, "hoverPill")
        compare(pill.children[0].text, "Continue")
        compare(pill.height, 34)
        grab("studio-home")
        mouseMove(testCase, 5, 5)

        // The grid at 1000 px: 4 columns of 250, frames 236 x 133.
        page.width = 1072
        compare(grid.width, 1000)
        compare([grid.cellWidth, grid.cellHeight], [250, 183])
        const frame = child(tiles(page)[0], "tileFrame")
        compare([frame.width, frame.height, frame.radius], [236, 133, 12])
        compare(tiles(page).filter(k => child(k, "tileDraft").visible).length, 3, "the DRAFT badges")

        // The filter keeps its own list; the strip keeps every draft.
        mouseClick(child(home, "homeChip_replay"))
        compare(home.kindFilter, "replay")
        compare(home.clipList.length, 0)
        verify(child(home, "homeEmpty").visible)
        verify(!grid.visible)
        compare(home.draftList.length, 3)
        compare(app.gallery.filter, "all", "the gallery's filter is not the home's")
    }

    // Dates under the tiles: the time today, "Yesterday", else the date.
    function test_tileDates() {
        const folder = studioMedia.folder()
        verify(folder !== "")
        verify(studioMedia.datedCopy(rig.clip60, 0) !== "")
        verify(studioMedia.datedCopy(rig.clip20, 0) !== "")
        verify(studioMedia.datedCopy(rig.clipSilent, 400 * 24 * hour) !== "")
        app.capture.folder = folder
        tryVerify(() => app.gallery.totalCount === rig.videoCount && rig.idOf(rig.clip60) !== "", 20000)
        const page = rig.makePage()
        const home = homeOf(page)
        tryVerify(() => tiles(page).length === rig.videoCount, 5000)
        const dateOf = name => child(tiles(page).find(k => k.modelData.name === name), "tileDate").text
        const entryOf = name => home.clipList.find(e => e.name === name)
        compare(entryOf(rig.clip60).dayText, "Today")
        compare(dateOf(rig.clip60), entryOf(rig.clip60).timeText)
        verify(/^\d{1,2}:\d\d [AP]M$/.test(dateOf(rig.clip60)), dateOf(rig.clip60))
        verify(/^[A-Z][a-z]{2} \d{1,2}, \d{4}$/.test(dateOf(rig.clipSilent)), dateOf(rig.clipSilent))
        compare(dateOf(rig.clipSilent), entryOf(rig.clipSilent).dayText)
        // Yesterday: a file of yesterday's date (at noon, whatever the hour).
        const noon = new Date()
        noon.setHours(12, 0, 0, 0)
        const yesterday = Date.now() - (noon.getTime() - 24 * hour)
        verify(studioMedia.datedCopy(rig.clip5150, yesterday) !== "")
        app.gallery.refresh()
        tryVerify(() => entryOf(rig.clip5150) && entryOf(rig.clip5150).dayText === "Yesterday", 20000)
        tryVerify(() => tiles(page).length === rig.videoCount && dateOf(rig.clip5150) === "Yesterday", 5000)
    }

    // Without vertical videos, "Vertical" shows the empty state; one draft
    // reads "1 draft"; a narrow strip scrolls, a wide one does not.
    function test_emptyStateAndStrip() {
        const folder = studioMedia.folder()
        verify(studioMedia.removeFile(studioMedia.path(rig.clipTall)))
        app.capture.folder = folder
        tryVerify(() => app.gallery.totalCount === rig.videoCount - 1 && rig.idOf(rig.clip20) !== "", 20000)
        makeDraft(rig.clip20, 0, false)
        const page = rig.makePage()
        const home = homeOf(page)
        tryVerify(() => home.draftList.length === 1, 5000)
        compare(child(home, "draftCount").text, "1 draft")
        const strip = child(home, "draftStrip")
        verify(!strip.interactive, "one card does not scroll")
        compare(child(home, "stripBar").policy, ScrollBar.AlwaysOff)
        home.kindFilter = "vertical"
        compare(home.clipList.length, 0)
        const empty = child(home, "homeEmpty")
        verify(empty.visible)
        verify(!child(home, "clipGrid").visible)
        verify(strip.visible, "the strip keeps its draft")
        grab("studio-home-empty")

        makeDraft(rig.clip60, 0, false)
        makeDraft(rig.clipSilent, 0, false)
        makeDraft(rig.clip5150, 0, false)
        tryVerify(() => home.draftList.length === 4, 5000)
        page.width = 1000
        tryVerify(() => strip.contentWidth > strip.width, 5000)
        verify(strip.interactive, "four cards on 928 px scroll")
        compare(child(home, "stripBar").policy, ScrollBar.AsNeeded)
    }

    // A page that is not shown asks for nothing; its lists fill once shown.
    function test_notLive() {
        rig.freshFolder()
        makeDraft(rig.clip20, 1, false)
        const page = rig.makePage({ live: false })
        const home = homeOf(page)
        compare([home.draftList.length, home.clipList.length], [0, 0])
        compare([cards(page).length, tiles(page).length], [0, 0])
        page.live = true
        tryVerify(() => home.draftList.length === 1, 5000)
        compare(home.clipList.length, rig.videoCount)
        tryVerify(() => cards(page).length === 1 && tiles(page).length === rig.videoCount, 5000)
    }

    // The settings window's page stack: the studio page waits, not live, in
    // a slot that is not shown (and not sized); turning to it shows and
    // sizes the page, and then the page turns live.
    Component {
        id: stackComp
        StackLayout {
            property alias page: studioPage
            width: 1280
            height: 800
            Item {}
            GalleryPage {
                id: studioPage
                mode: "studio"
                live: false
            }
        }
    }

    // Shown for the first time from the stack, the home places what its
    // lists bring (the strip with its card, the grid with its tiles in the
    // height left), with no draft as with one.
    function test_shownFromTheStack_data() {
        return [{ tag: "no draft", drafts: 0 }, { tag: "a draft", drafts: 1 }]
    }
    function test_shownFromTheStack(row) {
        rig.freshFolder()
        if (row.drafts > 0)
            makeDraft(rig.clip20, 1, false)
        const stack = createTemporaryObject(stackComp, testCase)
        const page = stack.page
        const home = homeOf(page)
        compare(home.clipList.length, 0, "nothing asked while hidden")
        // The window takes its remembered size while the page is hidden.
        stack.width = 1100
        stack.height = 760
        tryCompare(stack.children[0], "width", 1100)
        stack.currentIndex = 1
        page.live = true
        tryVerify(() => home.clipList.length === rig.videoCount && home.draftList.length === row.drafts, 5000)
        const grid = child(home, "clipGrid")
        const strip = child(home, "draftStrip")
        tryVerify(() => grid.width === home.width && grid.height > 0, 5000,
                  "the grid placed: " + grid.width + " x " + grid.height)
        compare(grid.y + grid.height, home.height, "the grid takes the height left")
        if (row.drafts > 0) {
            compare([strip.width, strip.height], [home.width, 104])
            verify(grid.y > strip.y + strip.height, "the grid below the strip")
        }
        tryVerify(() => tiles(page).length === rig.videoCount, 5000)
        const tile = tiles(page)[0]
        compare([tile.width, tile.height], [grid.cellWidth, grid.cellHeight])
        verify(tile.width > 200 && tile.height > 100, tile.width + " x " + tile.height)
        verify(!child(home, "homeEmpty").visible)
        if (row.drafts === 0)
            grab("studio-home-from-stack")
    }

    // Changes that come in together make the lists again once.
    function test_burstRebuildsOnce() {
        rig.freshFolder()
        makeDraft(rig.clip20, 1, false)
        const page = rig.makePage()
        const home = homeOf(page)
        tryVerify(() => home.draftList.length === 1, 5000)
        let rebuilt = 0
        const count = function () { ++rebuilt }
        home.draftListChanged.connect(count)
        const tick = home.tick
        for (let i = 0; i < 50; ++i)
            app.gallery.draftsChanged()
        compare(home.tick, tick, "not for each change")
        tryCompare(home, "tick", tick + 1)
        let turned = false
        Qt.callLater(function () { turned = true })
        tryVerify(() => turned)
        compare(home.tick, tick + 1)
        home.draftListChanged.disconnect(count)
        verify(rebuilt <= 1, "the list made once: " + rebuilt)
    }

    // A card and a tile open their clip; not while a catalogue job runs.
    function test_open_data() {
        return [{ tag: "card", what: "draftCard" }, { tag: "tile", what: "clipTile" }]
    }
    function test_open(row) {
        rig.freshFolder()
        makeDraft(rig.clip60, 1, false)
        const page = rig.makePage()
        const home = homeOf(page)
        tryVerify(() => cards(page).length === 1 && tiles(page).length === rig.videoCount, 5000)
        const target = row.what === "draftCard" ? cards(page)[0]
                                                : tiles(page).find(k => k.modelData.name === rig.clip20)
        const id = target.modelData.itemId

        // While a cut runs the editor does not open.
        studioMedia.holdJob(true)
        verify(page.editBusy)
        mouseClick(target, 40, 40)
        // The editor opens on the next turn of the event loop, after this.
        let turned = false
        Qt.callLater(function () { turned = true })
        tryVerify(() => turned, 5000)
        verify(!page.editing)
        studioMedia.holdJob(false)
        verify(!page.editBusy)
        verify(home.visible, "the home stays")

        const again = row.what === "draftCard" ? cards(page)[0]
                                               : tiles(page).find(k => k.modelData.itemId === id)
        mouseClick(again, 40, 40)
        tryVerify(() => page.editing, 10000, "the editor opened")
        compare(page.selId, id)
        verify(!home.visible)
    }

    // A game's name is outside text: shown as its characters.
    function test_plainTextGame() {
        rig.freshFolder()
        const file = studioMedia.copyOf(rig.clip60, "KORVEL 2026-12-01 05-00-00.mp4")
        const id = studioMedia.addSaved(file, "<b>Bold</b>")
        verify(id !== "")
        verify(app.gallery.setDraft(id, { "in": 0, out: 0 }))
        const page = rig.makePage()
        tryVerify(() => cards(page).length === 1, 5000)
        const title = child(cards(page)[0], "cardTitle")
        compare(title.text, "<b>Bold</b>")
        compare(title.textFormat, Text.PlainText)
        const tile = tiles(page).find(k => k.modelData.itemId === id)
        compare(child(tile, "homeTileTitle").text, "<b>Bold</b>")
        compare(child(tile, "homeTileTitle").textFormat, Text.PlainText)
    }

    // The test's window as shown, the page over the backdrop.
    function grab(name) {
        let done = false
        testCase.Window.window.contentItem.grabToImage(function (r) {
            r.saveToFile(testShotsDir + "/" + name + ".png")
            done = true
        })
        tryVerify(() => done, 5000)
    }
}
