import QtQuick
import QtTest
import Korvel

// Pictures of the gallery page's buttons and browse column, drawn by the
// test session's X server on OpenGL (the tile masks and the recoloured icons
// draw only there), saved in test-shots/ and checked where a picture shows
// what the page state cannot: the rounded corners of the tile's picture and
// the recoloured icons.
TestCase {
    id: testCase
    name: "GalleryShotsX11"
    width: 1600
    height: 1000
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    // The page on the settings window's background.
    Component {
        id: pageComp
        Rectangle {
            id: back
            property alias page: inner
            color: Theme.bg
            GalleryPage { id: inner; anchors.fill: parent }
        }
    }
    Component {
        id: buttonsComp
        Rectangle {
            color: Theme.surface
            width: 760
            height: 150
            Column {
                x: 16
                y: 16
                spacing: 12
                Row {
                    spacing: 12
                    GButton { objectName: "plain"; icon: "res/icons/folder.svg"; text: "Show in folder" }
                    GButton { objectName: "primary"; icon: "res/icons/studio.svg"; text: "Save clip"; primary: true
                              sub: "fast cut · no re-encode"; kbd: "S" }
                    GButton { objectName: "danger"; icon: "res/icons/close.svg"; text: "Delete"; danger: true }
                    GButton { objectName: "disabled"; icon: "res/icons/screenshot.svg"; text: "Save frame"
                              enabled: false }
                }
                Row {
                    spacing: 12
                    GButton { text: "Close"; kbd: "Esc" }
                    HistButton { icon: "res/icons/back.svg"; text: "Undo"; tip: "Undo" }
                    HistButton { icon: "res/icons/back.svg"; iconRight: true; text: "Redo" }
                    IconButton { icon: "res/icons/pause.svg"; accessibleName: "Pause clip" }
                    IconButton { icon: "res/icons/mute.svg"; accessibleName: "Mute" }
                    IconButton { icon: "res/icons/volume.svg"; accessibleName: "Unmute" }
                    IconButton { icon: "res/icons/fullscreen.svg"; accessibleName: "Full screen" }
                    IconButton { icon: "res/icons/back.svg"; accessibleName: "Back to Studio" }
                }
            }
        }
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

    // Saves a picture of the item; answers its path.
    function save(item, name) {
        const path = testShotsDir + "/" + name + ".png"
        let saved = false
        verify(item.grabToImage(function (result) {
            saved = result.saveToFile(path)
        }))
        tryVerify(() => saved, 5000)
        return path
    }

    function cleanup() {
        Theme.accent = "#e954b5"
        g.filter = "all"
    }

    // Every listed item has its picture.
    function waitForThumbs() {
        tryVerify(() => {
            for (let r = 0; r < g.count; ++r) {
                if (g.get(g.idAt(r)).thumb.toString() === "")
                    return false
            }
            return true
        }, 20000)
    }

    function test_buttons_data() {
        return [
            { tag: "default accent", accent: "#e954b5", name: "gallery-buttons" },
            { tag: "light accent", accent: "#ffe066", name: "gallery-buttons-light" }
        ]
    }
    function test_buttons(data) {
        Theme.accent = data.accent
        const b = createTemporaryObject(buttonsComp, testCase)
        frameWait.waitForRendering(b)
        save(b, data.name)
    }

    function test_page_data() {
        return [
            { tag: "1040x720", w: 1040, h: 720, accent: "#e954b5", filter: "all", name: "gallery-page-1040" },
            { tag: "1600x1000", w: 1600, h: 1000, accent: "#e954b5", filter: "all", name: "gallery-page-1600" },
            { tag: "light accent", w: 1040, h: 720, accent: "#ffe066", filter: "all", name: "gallery-page-light" },
            { tag: "narrow", w: 640, h: 720, accent: "#e954b5", filter: "all", name: "gallery-page-narrow" },
            { tag: "shots", w: 1040, h: 720, accent: "#e954b5", filter: "shot", name: "gallery-page-shots" }
        ]
    }
    function test_page(data) {
        Theme.accent = data.accent
        g.setDraft(galleryRig.idOf("named"), { "in": 200, out: 1500 })
        waitForThumbs()
        const host = createTemporaryObject(pageComp, testCase, { width: data.w, height: data.h })
        const page = host.page
        g.filter = data.filter
        page.selId = g.idAt(data.filter === "all" ? 1 : 0)
        const grid = child(page, "grid")
        tryVerify(() => {
            const tiles = grid.contentItem.children
            for (let i = 0; i < tiles.length; ++i) {
                const img = child(tiles[i], "thumb")
                if (img && img.status !== Image.Ready)
                    return false
            }
            return true
        }, 10000)
        frameWait.waitForRendering(page)
        save(host, data.name)
        g.setDraft(galleryRig.idOf("named"), {})
    }

    // The picture is cut to its rounded shape: just inside its square, in the
    // corner outside the frame's rounding, nothing is drawn; the middle and
    // the edges away from the corners show the picture.
    function test_roundedPicture() {
        waitForThumbs()
        const page = createTemporaryObject(pageComp, testCase, { width: 1600, height: 1000 }).page
        frameWait.waitForRendering(page)
        const grid = child(page, "grid")
        let tile = null
        const tiles = grid.contentItem.children
        for (let i = 0; i < tiles.length; ++i) {
            if (tiles[i].itemId === galleryRig.idOf("shot1"))
                tile = tiles[i]
        }
        verify(tile)
        tryCompare(child(tile, "thumb"), "status", Image.Ready, 10000)
        frameWait.waitForRendering(page)
        const shot = save(tile, "gallery-tile")
        const frame = child(tile, "frame")
        compare(galleryRig.pixelAt(shot, 3, 3), "#00000000", "masked off in the corner")
        compare(galleryRig.pixelAt(shot, frame.width - 4, frame.height - 4), "#00000000")
        const opaque = p => p.startsWith("#ff") && p !== "#ff" + Theme.bg.toString().substring(1)
        const middle = galleryRig.pixelAt(shot, frame.width / 2, frame.height / 2)
        verify(opaque(middle), "the picture in the middle: " + middle)
        const edge = galleryRig.pixelAt(shot, frame.width / 2, 3)
        verify(opaque(edge), "the picture at the top edge: " + edge)
    }

    // The delete confirmation over the page.
    function test_deleteDialog() {
        waitForThumbs()
        const host = createTemporaryObject(pageComp, testCase, { width: 1040, height: 720 })
        const page = host.page
        page.selId = galleryRig.idOf("replay")
        page.askDelete()
        tryCompare(page.delDialog, "opened", true)
        frameWait.waitForRendering(host)
        save(testCase.contentItemOf(host), "gallery-delete-dialog")
        page.delDialog.reject()
    }
    function contentItemOf(item) { return item.Window.window.contentItem }

    // The side panel while editing (the Clip Studio members from a double):
    // the main button with its second line, the Close chip "Esc", the
    // ffmpeg warning and the hint; and while a cut and an export run.
    Component {
        id: editDouble
        QtObject {
            property var helper: null
            readonly property var g: galleryRig.full
            property var studio: engine
            property bool hasSel: true
            property var sel: g.get(galleryRig.idOf("marked"))
            property string selId: galleryRig.idOf("marked")
            property bool selVideo: true
            property bool selHasDraft: true
            property bool studioMode: true
            property bool editing: true
            readonly property bool fullBleed: true
            property real panelW: 300
            property bool editBusy: false
            property bool studioBusy: false
            property bool studioOn: true
            property bool fastCut: true
            property string fastTracks: "every sound track"
            property string exportWhat: "sound mix"
            property string draftState: "restored"
            property string recMode: ""
            property string toast: "Saved KORVEL 2026-01-01 10-00-00 (trim).mp4 · 4.1 MB"
            property real inMs: 5000
            property real outMs: 9000
            property QtObject engine: QtObject {
                property bool available: false
                property real progress: 0.37
                property string encoder: "libx264"
                function cancel() {}
            }
            function keyframeBefore(ms) { return 4000 }
            function fmt1(ms) { return helper.fmt1(ms) }
            function kindLabel(k) { return helper.kindLabel(k) }
            function kindColor(k) { return helper.kindColor(k) }
            function kindTitle(k) { return helper.kindTitle(k) }
        }
    }
    Component {
        id: panelHost
        Rectangle {
            id: hostRect
            property var pd: null
            color: Theme.bg
            width: 1200
            height: 420
            GalleryPanel { anchors.fill: parent; page: hostRect.pd }
        }
    }
    function test_editingPanel_data() {
        return [
            { tag: "editing", busy: false, export: false, name: "gallery-panel-editing" },
            { tag: "cut and export", busy: true, export: true, name: "gallery-panel-jobs" }
        ]
    }
    function test_editingPanel(data) {
        const helper = createTemporaryObject(pageComp, testCase, { visible: false }).page
        const pd = createTemporaryObject(editDouble, testCase, { helper: helper, editBusy: data.busy,
                                                                 studioBusy: data.export })
        const host = createTemporaryObject(panelHost, testCase, { pd: pd })
        if (data.busy)
            verify(g.saveFrame(galleryRig.idOf("marked"), 1000))
        frameWait.waitForRendering(host)
        save(host, data.name)
        tryVerify(() => !g.editBusy, 15000)
    }
}
