import QtQuick
import QtTest
import QtMultimedia
import Korvel

// Pictures of the gallery's player column and of the Studio page's clip
// editor (its header with the undo bar, the transport row, the history list)
// on the real page, drawn by the test session's X server on OpenGL (the
// recoloured icons draw only there), in test-shots/; and the play icon's
// colour on a light accent, read from the picture.
TestCase {
    id: testCase
    name: "GalleryEditorX11"
    width: 1280
    height: 800
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component {
        id: pageComp
        Rectangle {
            property alias page: inner
            color: Theme.bg
            width: 1280
            height: 800
            GalleryPage { id: inner; anchors.fill: parent; live: true }
        }
    }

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
        g.setDraft(galleryRig.idOf("marked"), {})
    }

    function test_galleryColumn_data() {
        return [
            { tag: "default accent", accent: "#e954b5", name: "gallery-player-column" },
            { tag: "light accent", accent: "#ffe066", name: "gallery-player-column-light" }
        ]
    }
    function test_galleryColumn(data) {
        Theme.accent = data.accent
        const host = createTemporaryObject(pageComp, testCase, { width: 1040, height: 720 })
        const page = host.page
        page.selId = galleryRig.idOf("marked")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        page.gPlayer.setPosition(4000)
        tryVerify(() => Math.abs(page.gPlayer.position - 4000) < 1, 10000)
        drawn(host)
        save(child(page, "panel"), data.name)
    }

    // The Studio page editing the marked clip, with a light accent the play
    // icon in the accent's text colour.
    function test_studioEditor_data() {
        return [
            { tag: "default accent", accent: "#e954b5", name: "gallery-studio-editor", icon: "#ffffffff" },
            { tag: "light accent", accent: "#ffe066", name: "gallery-studio-editor-light", icon: "#ff141a22" }
        ]
    }
    function test_studioEditor(data) {
        Theme.accent = data.accent
        const host = createTemporaryObject(pageComp, testCase)
        const page = host.page
        page.mode = "studio"
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing, 10000)
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        page.inMs = 1500
        page.histCommit()
        drawn(host)
        save(host, data.name)
        const play = child(page, "playButton")
        const shot = save(play, data.name + "-play")
        // Inside the play triangle, right of the button's centre.
        compare(galleryRig.pixelAt(shot, 22, 22), data.icon)
    }

    // The history list open over the editor: five steps, the last undone.
    function test_historyList() {
        const host = createTemporaryObject(pageComp, testCase)
        const page = host.page
        page.mode = "studio"
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing, 10000)
        page.inMs = 1500
        page.histCommit()
        page.outMs = 9000
        page.histCommit()
        page.addCaption()
        page.histCommit()
        page.layerUpdate(0, { text: "<b>GG</b> well played" })
        page.histCommit()
        page.undo()
        compare(page.hist.length, 5)
        compare(page.histPos, 3)
        const bar = child(page, "undoBar")
        mouseClick(child(bar, "historyButton"))
        tryCompare(bar.histPop, "opened", true)
        drawn(host)
        save(host.Window.window.contentItem, "gallery-history-list")
        bar.histPop.close()
    }
}
