import QtQuick
import QtTest
import QtMultimedia
import Korvel

// The panel's player column on the real page and catalogue: the gallery's
// seek bar, viewing row, entry buttons and marker chips (the marked clip's
// markers lie at 500, 1500 and 2500 ms), and the Studio page's transport row
// and timeline.
TestCase {
    id: testCase
    name: "GalleryPlayer"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1200; height: 800 } }
    SignalSpy { id: studioSpy; signalName: "openInStudio" }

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
        g.setDraft(galleryRig.idOf("marked"), {})
        studioSpy.clear()
    }

    // The gallery page showing `role` (a fixture's role or an id), its
    // player loaded.
    function galleryOn(role) {
        const page = createTemporaryObject(pageComp, testCase, { live: true })
        verify(page)
        page.selId = galleryRig.idOf(role) || role
        tryVerify(() => page.selVideo, 10000)
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        tryVerify(() => page.gPlayer.duration > 0, 10000)
        drawn(page)
        return page
    }
    function pausedAt(page, ms) {
        page.gPlayer.play()
        tryVerify(() => page.playing, 10000)
        page.gPlayer.pause()
        tryVerify(() => !page.playing, 10000)
        page.gPlayer.setPosition(ms)
        tryVerify(() => Math.abs(page.gPlayer.position - ms) < 1, 10000)
    }
    function chips(page) {
        const out = []
        for (let i = 0; ; ++i) {
            const c = child(page, "markerChip" + i)
            if (!c)
                return out
            out.push(c)
        }
    }

    function test_markers() {
        const page = galleryOn("marked")
        const column = child(page, "playerColumn")
        verify(column.visible)
        compare(column.spacing, 6)
        for (const name of ["seek", "viewRow", "entryButtons", "markerChips"])
            verify(child(column, name).visible, name)
        verify(!child(column, "transport").visible)
        verify(!child(column, "studioView").visible)
        compare(child(column, "seek").markers, [500, 1500, 2500])
        compare(child(column, "seek").height, 16)
        const list = chips(page)
        compare(list.map(c => c.children[0].text), ["Marker 1 \u00b7 0:00", "Marker 2 \u00b7 0:01", "Marker 3 \u00b7 0:02"])
        compare(list.map(c => c.Accessible.name), ["Jump to marker 1", "Jump to marker 2", "Jump to marker 3"])
        const chip = list[0]
        compare([chip.height, chip.radius], [26, 13])
        fuzzyCompare(chip.width, chip.children[0].implicitWidth + 18, 1)
        compare(chip.color, Theme.bg)
        compare(chip.border.color, Qt.rgba(Theme.marker.r, Theme.marker.g, Theme.marker.b, 0.45))
        compare(chip.children[0].font.pixelSize, 11)
        const time = child(column, "viewTime")
        compare(time.text, "0:00 / 0:12")
        compare(time.Accessible.name, "Playback position 0 of " + Math.round(page.selDur) + " ms")
        compare(child(column, "viewVolume").width, 90)
        compare(child(column, "viewFull").accessibleName, "Full screen")
    }

    // Markers numbered from 1 in the file's order, their times in whole
    // seconds cut, hours from one hour on.
    function test_markerTimes() {
        const name = "KORVEL 2026-02-02 10-00-00.mp4"
        verify(galleryRig.addFile("long.mp4", name, 60000))
        g.refresh()
        let id = ""
        tryVerify(() => {
            for (let r = 0; r < g.count; ++r) {
                if (g.localPath(g.idAt(r)).endsWith("/" + name))
                    id = g.idAt(r)
            }
            return id !== "" && g.get(id).markers.length > 0
        }, 10000, "the long clip listed with its markers")
        const page = galleryOn(id)
        compare(child(page, "seek").markers, [5000, 59999, 3723000])
        compare(child(child(page, "seek"), "ticks").count, 3)
        compare(chips(page).map(c => c.children[0].text), ["Marker 1 \u00b7 0:05", "Marker 2 \u00b7 0:59",
                                                          "Marker 3 \u00b7 1:02:03"])
        compare(child(page, "viewTime").text, "0:00 / 1:02:04")
        verify(galleryRig.removeFile(name))
        g.refresh()
        tryVerify(() => g.indexOf(id) < 0, 10000)
    }

    function test_noMarkers() {
        const page = galleryOn("replay")
        const column = child(page, "playerColumn")
        const seek = child(column, "seek")
        compare(seek.markers, [])
        compare(child(seek, "ticks").count, 0)
        verify(!child(column, "markerChips").visible)
        compare(chips(page).length, 0)
        const entry = child(column, "entryButtons")
        fuzzyCompare(entry.y + entry.height, column.height, 1, "the hidden chip row takes no room")
    }

    function test_chipJumpAndPlay() {
        const page = galleryOn("marked")
        pausedAt(page, 6000)
        mouseClick(chips(page)[1])
        tryVerify(() => page.playing, 10000, "plays from the marker")
        verify(page.gPlayer.position >= 1500 && page.gPlayer.position < 4000, page.gPlayer.position)
        tryVerify(() => page.gPlayer.position > 1700, 10000)
        chips(page)[0].Accessible.pressAction()
        tryVerify(() => page.gPlayer.position < 1500, 10000, "jumped back")
        verify(page.playing, "keeps playing")
        page.gPlayer.pause()
    }

    function test_seekWhilePaused() {
        const page = galleryOn("marked")
        pausedAt(page, 6000)
        const seek = child(page, "seek")
        mousePress(seek, seek.width * 0.25, 8)
        mouseRelease(seek, seek.width * 0.25, 8)
        tryCompare(page.gPlayer, "position", Math.floor(page.selDur / 4), 10000)
        verify(!page.playing, "still paused")
    }

    // A fast drag of the seek bar, 60 moves: the knob and the time follow
    // every move at once; on the paused clip the player is asked only a few
    // of the positions and ends exactly at the last move, paused; a playing
    // clip plays on from there.
    function test_seekDrag_data() {
        return [{ tag: "paused", play: false }, { tag: "playing", play: true }]
    }
    function test_seekDrag(row) {
        const page = galleryOn("marked")
        pausedAt(page, 6000)
        if (row.play) {
            page.gPlayer.play()
            tryVerify(() => page.playing, 10000)
        }
        const seek = child(page, "seek")
        const time = child(page, "viewTime")
        const seeks = positionSpy.createObject(testCase, { target: page.gPlayer })
        const at = x => Math.floor(Math.max(0, Math.min(1, x / seek.width)) * page.selDur)
        mousePress(seek, 2, 8)
        const moves = 60
        let x = 2
        for (let i = 1; i <= moves; ++i) {
            x = 2 + i * 3
            mouseMove(seek, x, 8)
            if (!row.play) {
                compare(seek.position, at(x), "the knob at move " + i)
                verify(time.text.startsWith(page.fmt(at(x)) + " / "), "the time at move " + i + ": " + time.text)
            }
        }
        mouseRelease(seek, x, 8)
        const end = at(x)
        if (!row.play) {
            verify(seeks.count <= moves / 4, "the player asked " + seeks.count + " positions for " + moves + " moves")
            tryCompare(page.gPlayer, "position", end, 10000)
            compare(page.playing, false, "still paused")
        } else {
            tryVerify(() => page.gPlayer.position >= end && page.gPlayer.position < end + 3000, 10000,
                      "plays on from the last move: " + page.gPlayer.position + " for " + end)
            verify(page.playing, "still playing")
            page.gPlayer.pause()
        }
        seeks.destroy()
    }
    Component {
        id: positionSpy
        SignalSpy { signalName: "positionChanged" }
    }

    function test_studioButton() {
        const page = galleryOn("marked")
        const id = page.selId
        const studio = child(page, "studioButton")
        const save = child(page, "saveFrameButton")
        compare(studio.text, "Edit in Studio")
        verify(studio.primary)
        compare(save.text, "Save frame")
        studioSpy.target = page
        mouseClick(studio)
        compare(studioSpy.count, 1)
        compare(studioSpy.signalArguments[0][0], id)
        g.setDraft(id, { in: 500, out: 3000 })
        tryCompare(studio, "text", "Continue in Studio")
        compare(studio.accessibleName, "Continue in Studio")

        // A frame save started on the other page.
        const other = createTemporaryObject(pageComp, testCase, { mode: "studio" })
        other.selId = id
        tryVerify(() => other.selVideo)
        let newId = ""
        const done = (kind, ok, message, made) => { newId = made }
        g.editDone.connect(done)
        other.saveFrame()
        verify(page.editBusy)
        verify(!studio.enabled && !save.enabled)
        compare(studio.opacity, 0.5)
        compare(child(studio, "mouse").cursorShape, Qt.ArrowCursor)
        mouseClick(studio)
        studio.Accessible.pressAction()
        compare(studioSpy.count, 1, "a disabled button hands nothing over")
        tryVerify(() => !page.editBusy, 20000, "the frame saved")
        g.editDone.disconnect(done)
        verify(studio.enabled)
        compare(child(studio, "mouse").cursorShape, Qt.PointingHandCursor)
        verify(newId !== "")
        const path = g.localPath(newId)
        verify(galleryRig.removeFile(path.substring(path.lastIndexOf("/") + 1)))
    }

    function test_soundAgrees() {
        const page = galleryOn("marked")
        const viewMute = child(page, "viewMute")
        const viewVolume = child(page, "viewVolume")
        const rowMute = child(page, "transportMute")
        const rowVolume = child(page, "transportVolume")
        const fullMute = child(page.full.contentItem, "fullMute")
        const fullVolume = child(page.full.contentItem, "fullVolume")
        mouseClick(viewMute)
        verify(page.gAudio.muted)
        compare([viewMute.accessibleName, rowMute.accessibleName, fullMute.accessibleName], ["Unmute", "Unmute", "Unmute"])
        mouseClick(viewVolume, viewVolume.width * 0.5, viewVolume.height / 2)
        verify(!page.gAudio.muted, "the slider unmutes")
        const v = page.gAudio.volume
        verify(v > 0.3 && v < 0.7, v)
        for (const s of [viewVolume, rowVolume, fullVolume])
            fuzzyCompare(s.value, v, 1e-6, s.objectName)
        compare([viewMute.accessibleName, rowMute.accessibleName, fullMute.accessibleName], ["Mute", "Mute", "Mute"])
        fuzzyCompare(page.gPlayer.audioOutput.volume, v, 1e-6, "the player's sound follows")
    }

    function test_pictureHidesTheColumn() {
        const page = createTemporaryObject(pageComp, testCase, { live: true })
        page.selId = galleryRig.idOf("shot1")
        tryVerify(() => page.hasSel)
        verify(!child(page, "playerColumn").visible)
        verify(!child(page, "studioButton").visible)
    }

    function test_studioTimeline() {
        const gallery = galleryOn("marked")
        const galleryView = child(gallery, "studioView")
        verify(galleryView, "the timeline exists on the gallery page")
        compare(gallery.studioView, galleryView)
        verify(!galleryView.visible)

        const page = createTemporaryObject(pageComp, testCase, { mode: "studio", live: true })
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing && page.studioOn, 10000)
        drawn(page)
        const view = child(page, "studioView")
        compare(page.studioView, view)
        verify(view.visible)
        compare(view.page, page)
        compare(view.height, view.implicitHeight)
        const column = child(page, "playerColumn")
        fuzzyCompare(view.width, column.width, 1)
        verify(child(column, "transport").visible)
        for (const name of ["seek", "viewRow", "entryButtons", "markerChips"])
            verify(!child(column, name).visible, name)
        const transport = child(column, "transport")
        fuzzyCompare(transport.y + transport.height + 6, view.y, 1, "the transport row right above the timeline")
        page.stopEdit()
        verify(!view.visible)
    }
}
