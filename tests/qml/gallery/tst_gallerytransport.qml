import QtQuick
import QtTest
import QtMultimedia
import Korvel
import "qrc:/qt/qml/Korvel/GalleryFormat.js" as GalleryFormat

// The editor's transport row on the Studio page over the real catalogue
// (the marked clip: 12 s at 30 fps), and its time label on a page double for
// times no fixture clip reaches.
TestCase {
    id: testCase
    name: "GalleryTransport"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1200; height: 800 } }
    Component { id: rowComp; GalleryTransport { width: 900 } }
    // The page as the row reads it, its times set by the test.
    Component {
        id: doubleComp
        QtObject {
            property QtObject gPlayer: QtObject { property real position: 0 }
            readonly property real headMs: gPlayer.position
            property QtObject gAudio: QtObject {
                property real volume: 0.8
                property bool muted: false
            }
            property real selDur: 0
            property bool playing: false
            property bool loopSel: true
            property string recMode: ""
            function fmt(ms) { return GalleryFormat.fmt(ms) }
            function fmt1(ms) { return GalleryFormat.fmt1(ms) }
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

    property string oldAccent: ""
    function initTestCase() { oldAccent = Theme.accent.toString() }
    function cleanup() {
        Theme.accent = oldAccent
        g.setDraft(galleryRig.idOf("marked"), {})
    }

    function openPage() {
        const page = createTemporaryObject(pageComp, testCase, { mode: "studio", live: true })
        verify(page)
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing, 10000, "the edit opened")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        tryVerify(() => page.gPlayer.duration > 0, 10000)
        drawn(page)
        return page
    }
    // Through the page's own seeks: a frame step still waiting for the seek
    // before it to land would otherwise land after this.
    function seek(page, ms) {
        page.playerSeek.jump(ms)
        tryVerify(() => Math.abs(page.gPlayer.position - ms) < 1, 10000, "the player at " + ms)
    }
    function pauseAt(page, ms) {
        if (page.playing)
            page.gPlayer.pause()
        tryVerify(() => !page.playing, 10000)
        seek(page, ms)
    }

    function test_timeLabel_data() {
        return [
            { tag: "start", pos: 0, dur: 3723000, text: "0:00.0 / 1:02:03", name: "Playback position 0 of 3723000 ms" },
            { tag: "past the end", pos: 3723050, dur: 3723000, text: "62:03.0 / 1:02:03",
              name: "Playback position 3723050 of 3723000 ms" },
            { tag: "tenths cut", pos: 83456.6, dur: 0, text: "1:23.4 / 0:00", name: "Playback position 83457 of 0 ms" }
        ]
    }
    function test_timeLabel(data) {
        const pd = createTemporaryObject(doubleComp, testCase, { selDur: data.dur })
        pd.gPlayer.position = data.pos
        const row = createTemporaryObject(rowComp, testCase, { page: pd })
        const label = child(row, "transportTime")
        compare(label.text, data.text)
        compare(label.Accessible.name, data.name)
        compare(label.elide, Text.ElideNone)
    }

    function test_layout() {
        const page = openPage()
        const row = child(page, "transport")
        verify(row.visible)
        verify(!child(page, "seek").visible)
        verify(!child(page, "viewRow").visible)
        const back = child(row, "frameBack")
        const play = child(row, "playButton")
        const fwd = child(row, "frameForward")
        const loop = child(row, "loopToggle")
        compare([back.height, fwd.height], [36, 36])
        compare([play.width, play.height, play.radius], [44, 44, 22])
        compare(loop.height, 32)
        fuzzyCompare(loop.width, child(loop, "loopLabel").implicitWidth + 14 + 6 + 20, 1)
        compare([back.text, fwd.text], ["1 frame", "1 frame"])
        compare([back.Accessible.name, fwd.Accessible.name], ["Back one frame", "Forward one frame"])
        compare(child(row, "transportVolume").width, 80)
        // The step group centred between the time and the loop group.
        const left = back.x - (child(row, "transportTime").x + 96)
        const right = loop.x - (fwd.x + fwd.width)
        fuzzyCompare(left, right, 2)
        compare(play.Accessible.name, "Play clip")
        compare(child(play, "playIcon").anchors.horizontalCenterOffset, 1)
    }

    function test_loopPlay_data() {
        return [
            { tag: "after End", loop: true, at: 8000, from: 2000 },
            { tag: "10 ms before End", loop: true, at: 5990, from: 2000 },
            { tag: "before Start", loop: true, at: 1000, from: 2000 },
            { tag: "loop off after End", loop: false, at: 8000, from: 8000 }
        ]
    }
    function test_loopPlay(data) {
        const page = openPage()
        page.inMs = 2000
        page.outMs = 6000
        page.loopSel = data.loop
        pauseAt(page, data.at)
        const play = child(page, "playButton")
        mouseClick(play)
        tryVerify(() => page.playing, 10000)
        tryVerify(() => page.gPlayer.position > data.from, 10000, "it plays on")
        verify(page.gPlayer.position < data.from + 2000, "it started at " + data.from + ", not elsewhere: "
               + page.gPlayer.position)
        compare(play.Accessible.name, "Pause clip")
        compare(child(play, "playIcon").anchors.horizontalCenterOffset, 0)
        if (!data.loop)
            tryVerify(() => page.gPlayer.position > 9000, 10000, "plays on past End")
        play.Accessible.pressAction()
        tryVerify(() => !page.playing, 10000)
    }

    function test_steps() {
        const page = openPage()
        const back = child(page, "frameBack")
        const fwd = child(page, "frameForward")
        pauseAt(page, 0)
        mouseClick(back)
        compare(page.gPlayer.position, 0, "a step back at 0 stays")
        mouseClick(fwd)
        tryCompare(page.gPlayer, "position", 33)
        pauseAt(page, page.selDur)
        mouseClick(fwd)
        tryCompare(page.gPlayer, "position", page.selDur, 10000, "a step forward at the end stays")
        pauseAt(page, 3000)
        mouseClick(back)
        tryCompare(page.gPlayer, "position", 2967)
        // While playing: it pauses, then steps from where it paused.
        page.loopSel = false
        page.togglePlay()
        tryVerify(() => page.playing && page.gPlayer.position > 3100, 10000)
        fwd.Accessible.pressAction()
        verify(!page.playing)
        const at = page.gPlayer.position
        verify(at > 3100)
        // A take under way: drawn disabled, as the page ignores steps then.
        page.startRecord(false)
        verify(!back.enabled && !fwd.enabled)
        compare(back.opacity, 0.5)
        page.cancelRecord()
        verify(back.enabled && fwd.enabled)
    }

    // A 60 fps clip steps by 17 ms (16.7 rounded).
    function test_steps60() {
        const name = "KORVEL 2026-02-01 10-00-00.mp4"
        verify(galleryRig.addFile("fast.mp4", name, 60000))
        g.refresh()
        let id = ""
        tryVerify(() => {
            for (let r = 0; r < g.count; ++r) {
                if (g.localPath(g.idAt(r)).endsWith("/" + name))
                    id = g.idAt(r)
            }
            return id !== "" && g.get(id).fps > 0
        }, 10000, "the 60 fps clip listed")
        const page = createTemporaryObject(pageComp, testCase, { mode: "studio", live: true })
        page.openClip(id)
        tryVerify(() => page.editing, 10000)
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        drawn(page)
        pauseAt(page, 1000)
        mouseClick(child(page, "frameForward"))
        tryCompare(page.gPlayer, "position", 1017)
        mouseClick(child(page, "frameBack"))
        mouseClick(child(page, "frameBack"))
        tryCompare(page.gPlayer, "position", 983)
        page.stopEdit()
        verify(galleryRig.removeFile(name))
        g.refresh()
        tryVerify(() => g.indexOf(id) < 0, 10000)
    }

    function test_mute() {
        const page = openPage()
        const mute = child(page, "transportMute")
        page.gAudio.volume = 0
        compare(mute.icon, "res/icons/mute.svg")
        compare(mute.accessibleName, "Mute")
        mouseClick(mute)
        verify(page.gAudio.muted)
        compare(mute.accessibleName, "Unmute")
        compare(page.gAudio.volume, 0)
        mouseClick(mute)
        verify(!page.gAudio.muted)
        compare(mute.accessibleName, "Mute")
        compare(mute.icon, "res/icons/mute.svg", "the icon stays on mute at volume 0")
        page.gAudio.volume = 0.5
        compare(mute.icon, "res/icons/volume.svg")
    }

    function test_sliderAndLoop() {
        const page = openPage()
        const slider = child(page, "transportVolume")
        compare(slider.value, 0.8)
        page.gAudio.muted = true
        mouseClick(slider, slider.width * 0.25, slider.height / 2)
        verify(!page.gAudio.muted, "moving the slider unmutes")
        verify(Math.abs(page.gAudio.volume - slider.value) < 1e-6, page.gAudio.volume + " " + slider.value)
        verify(page.gAudio.volume < 0.5, "at the new volume: " + page.gAudio.volume)
        page.gAudio.volume = 0.7
        fuzzyCompare(slider.value, 0.7, 1e-6, "the slider follows the volume")

        const loop = child(page, "loopToggle")
        verify(page.loopSel)
        compare(loop.Accessible.checked, true)
        compare(loop.color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16))
        compare(String(child(loop, "loopLabel").color), String(Theme.accentSoft))
        const steps = page.hist.length
        mouseClick(loop)
        verify(!page.loopSel)
        compare(loop.Accessible.checked, false)
        compare(String(child(loop, "loopLabel").color), String(Theme.textMuted))
        compare(child(loop, "loopIcon").opacity, 0.6)
        verify(!page.histTimer.running, "no history step")
        tryCompare(page, "draftState", "saved", 5000, "the draft written")
        compare(g.draft(galleryRig.idOf("marked")).loop, false)
        compare(page.hist.length, steps)
        loop.Accessible.toggleAction()
        verify(page.loopSel)
    }

    function test_lightAccent() {
        const page = openPage()
        const play = child(page, "playButton")
        compare(child(play, "playTint").active, false)
        Theme.accent = "#ffe066"
        compare(Theme.accentText, "#141a22")
        const tint = child(play, "playTint")
        verify(tint.active)
        compare(tint.item.color, Theme.accentText)
        verify(!child(play, "playIcon").visible)
    }
}
