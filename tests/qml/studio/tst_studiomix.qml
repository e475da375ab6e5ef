import QtQuick
import QtMultimedia
import QtTest
import Korvel

// The mix preview on the studio page over the real engine and players: what
// asks for a render (counted by the engine's "mix-%1.wav" numbers), which
// answers the page takes, how the mix player follows the picture, and what
// is heard on the desktop's null sink.
TestCase {
    id: testCase
    name: "StudioMix"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    SignalSpy {
        id: ready
        signalName: "mixReady"
    }
    // Makes one change of a level each time it runs.
    Timer {
        id: nudger
        property var page: null
        property int left: 0
        property real lastAt: 0
        interval: 100
        repeat: true
        onTriggered: {
            page.setRowDb({ kind: "source", k: 0 }, -1 - left)
            lastAt = Date.now()
            if (--left <= 0)
                stop()
        }
    }

    function init() {
        ready.target = app.gallery.studio
        ready.clear()
    }
    function cleanup() {
        nudger.stop()
        studioMedia.hideFfmpeg(false)
        studioMedia.hear(false)
    }

    // The page with the clip open and its first preview mix in place.
    function withMix(name) {
        const page = rig.openPage(name || rig.clip20)
        tryVerify(() => page.mixUrl !== "", 30000, "the first preview mix")
        return page
    }
    function settled(page) {
        tryVerify(() => !page.mixTimer.running && !page.mixPending, 30000, "no request outstanding")
    }
    function heard(hz, channel) {
        return studioMedia.tone(hz, 300, channel === undefined ? -1 : channel)
    }
    // Waits until the newest 300 ms of the null sink hold `on` and not `off`.
    function hearOnly(on, off, what) {
        tryVerify(() => {
            for (const t of on) {
                if (heard(t[0], t[1]) < 0.02)
                    return false
            }
            for (const t of off) {
                if (heard(t[0], t[1]) > 0.006)
                    return false
            }
            return true
        }, 15000, what + " (440 " + heard(440, 0).toFixed(3) + ", 660 " + heard(660).toFixed(3) + ", 330 "
                  + heard(330).toFixed(3) + ")")
    }
    function addTone(page) {
        page.addMedia(studioMedia.path("tone120s.wav"), "music")
        const i = page.layers.length - 1
        page.layerUpdate(i, { volume: 0, fadeIn: 0, fadeOut: 0, end: 20000 })
        return i
    }

    // --- what asks for a render

    function test_requests() {
        const before = studioMedia.mixRequests()
        const page = rig.openPage(rig.clip20)
        settled(page)
        compare(studioMedia.mixRequests(), before + 1, "the waves map asks for one")
        // Start, End, moments, a caption typed, a picture dragged: none.
        let n = studioMedia.mixRequests()
        page.inMs = 1000
        page.outMs = 9000
        page.addMoment(4000)
        page.addCaption()
        page.layerUpdate(0, { text: "Hello" })
        page.addMedia(studioMedia.path("picture.png"), "image")
        page.layerUpdate(1, { cx: 0.3, cy: 0.7 })
        verify(!page.mixTimer.running, "no render for what makes no sound")
        compare(studioMedia.mixRequests(), n)
        // Ten level changes 100 ms apart: one request, 700 ms after the last.
        nudger.page = page
        nudger.left = 10
        nudger.start()
        tryVerify(() => studioMedia.mixRequests() > n, 10000, "a request")
        const at = Date.now()
        verify(!nudger.running, "not before the last change")
        verify(at - nudger.lastAt >= 690, "700 ms after the last: " + (at - nudger.lastAt))
        settled(page)
        compare(studioMedia.mixRequests(), n + 1, "one request for the burst")
        // A sounding layer's level asks; the tab while editing asks once.
        n = studioMedia.mixRequests()
        const t = addTone(page)
        settled(page)
        compare(studioMedia.mixRequests(), n + 1, "a music layer")
        page.layerUpdate(t, { volume: -3 })
        settled(page)
        compare(studioMedia.mixRequests(), n + 2, "its level")
        page.editTab = "trim"
        compare(page.mixUrl, "", "no preview off the studio tab")
        verify(!page.mixTimer.running)
        page.editTab = "layers"
        settled(page)
        compare(studioMedia.mixRequests(), n + 3, "back on the studio tab")
        verify(page.mixUrl !== "")
    }

    // --- which answers the page takes

    function test_lateAnswers() {
        const page = rig.openPage(rig.clip20)
        settled(page)
        ready.clear()
        // Closed while its render runs: the answer is not taken.
        page.setRowDb({ kind: "source", k: 0 }, -6)
        page.mixTimer.stop()
        page.requestMix()
        page.stopEdit()
        tryVerify(() => ready.count === 1, 20000, "the render answers")
        compare(page.mixUrl, "")
        compare(page.mixPlayer, null, "no mix player")
        // Clip A's answer during clip B's edit.
        ready.clear()
        page.openClip(rig.idOf(rig.clip20))
        tryVerify(() => page.editing && page.waves !== null, 20000)
        settled(page)
        const seen = []
        const track = function () { seen.push(page.mixUrl) }
        page.mixUrlChanged.connect(track)
        ready.clear()
        page.setRowDb({ kind: "source", k: 1 }, -6)
        page.mixTimer.stop()
        page.requestMix()
        const asked = studioMedia.mixRequests()
        page.openClip(rig.idOf(rig.clip60))
        // B's first request (700 ms after its waves map) is held until A
        // answered, which a loaded machine renders slowly: A's answer comes
        // during B's edit, before B asked; then B asks on its own.
        let heldB = false
        tryVerify(() => {
            if (ready.count < 1 && page.mixTimer.running) {
                page.mixTimer.stop()
                heldB = true
            }
            return ready.count >= 1
        }, 20000, "A's answer")
        verify(studioMedia.mixRequests() === asked, "A answered before B asked")
        if (heldB)
            page.mixTimer.restart()
        const aUrl = ready.signalArguments[0][0]
        verify(aUrl !== "")
        tryVerify(() => page.editing && page.mixUrl !== "", 30000, "B's own preview")
        verify(page.mixUrl !== aUrl)
        page.mixUrlChanged.disconnect(track)
        verify(seen.indexOf(aUrl) < 0, "B never played A's file: " + JSON.stringify(seen))
    }

    function test_failures() {
        const page = withMix()
        // A music file that is only a header is silence; one that is gone
        // when the render opens it fails the render.
        let i = addTone(page)
        page.layerUpdate(i, { path: studioMedia.path("cut.wav") })
        settled(page)
        verify(page.mixUrl !== "", "a header alone is silence")
        page.removeLayer(i)
        settled(page)
        i = addTone(page)
        const gone = studioMedia.copyOf("tone120s.wav", "gone.wav")
        page.layerUpdate(i, { path: gone })
        page.mixTimer.stop()
        ignoreWarning(new RegExp("^studio: mix preview failed: "))
        page.requestMix()
        verify(studioMedia.removeFile(gone), "removed before the render reads it")
        settled(page)
        compare(page.mixUrl, "", "the file's own sound again")
        verify(!page.gPlayer.audioOutput.muted)
        compare(page.toast, "", "no message")
    }

    function test_noFfmpeg() {
        verify(studioMedia.hideFfmpeg(true), "the engine finds no ffmpeg")
        const n = studioMedia.mixRequests()
        const page = rig.openPage(rig.clip20)
        tryVerify(() => !page.mixTimer.running, 5000, "the waves map's request")
        page.setRowDb({ kind: "source", k: 0 }, -8)
        tryVerify(() => !page.mixTimer.running, 5000, "a level's request")
        compare(studioMedia.mixRequests(), n, "no render asked of the engine")
        compare(ready.count, 0, "nothing reported")
        compare(page.mixUrl, "", "the file's own sound")
        verify(!page.gPlayer.audioOutput.muted)
        compare(page.toast, "", "no message")
    }

    // --- the mix player and what is heard

    // The user's volume at 0.4 instead of 0.8: the 440 Hz tone of the Game
    // lane (0.3 on the left) is heard at about 0.24, then at about 0.12.
    function halved(page) {
        const within = (lo, hi) => {
            const v = heard(440, 0)
            return v > lo && v < hi
        }
        tryVerify(() => within(0.22, 0.26), 10000, "the tone at 0.8")
        page.gAudio.volume = 0.4
        // Two windows one after the other at the new level (a window across
        // the change, or across a stutter of a loaded machine, reads low).
        let at = -1
        tryVerify(() => {
            if (!within(0.1, 0.14)) {
                at = -1
                return false
            }
            if (at < 0)
                at = studioMedia.heardMs()
            return studioMedia.heardMs() >= at + 300
        }, 15000, "the tone at 0.4")
        const low = heard(440, 0)
        page.gAudio.volume = 0.8
        tryVerify(() => within(0.22, 0.26), 10000, "back up")
        return low
    }

    function test_heard() {
        verify(studioMedia.hear(true), "recording the null sink")
        const page = rig.openPage(rig.clip20)
        // Before the first preview: the file's own "Game + Mic" track.
        page.mixTimer.stop()
        // Looped: on a busy machine the checks below can take longer than the
        // 19 s of the clip after 1 s, and at its end the player would stop.
        page.loopSel = true
        rig.seek(page, 1000)
        page.gPlayer.play()
        hearOnly([[440, 0], [660, -1]], [[330, -1]], "the file's own sound")
        verify(!page.gPlayer.audioOutput.muted)
        const ownLow = halved(page)
        // The preview: the main player silent.
        page.mixTimer.restart()
        tryVerify(() => page.studioMixOn, 30000, "the preview mix")
        verify(page.gPlayer.audioOutput.muted, "the main player is muted")
        tryCompare(page.mixPlayer, "playbackState", MediaPlayer.PlayingState, 10000)
        hearOnly([[440, 0], [660, -1]], [[330, -1]], "the preview")
        // The user's volume applies to the preview as to the own sound.
        const previewLow = halved(page)
        verify(Math.abs(ownLow - previewLow) < 0.02, "the same lowered level: " + ownLow + " and " + previewLow)
        // A music layer joins; the Game lane muted takes 440 away (and with it
        // any sound of the main player's).
        addTone(page)
        hearOnly([[440, 0], [660, -1], [330, -1]], [], "330 joins")
        page.toggleRowMute({ kind: "source", k: 0 })
        hearOnly([[660, -1], [330, -1]], [[440, 0]], "the Game lane muted")
        // Every lane muted, no sounding layer: silence.
        page.removeLayer(page.layers.length - 1)
        page.toggleRowMute({ kind: "source", k: 1 })
        hearOnly([], [[440, 0], [660, -1], [330, -1]], "silence")
        verify(page.gPlayer.audioOutput.muted, "the main player stays muted")
        verify(page.playing)
        // Off the studio tab: the file's own sound again.
        page.editTab = "trim"
        compare(page.mixUrl, "")
        hearOnly([[440, 0], [660, -1]], [], "the own sound back")
        page.gPlayer.pause()
    }

    // With End at the clip's end (the selection's default), Loop selection
    // comes round at the clip's end too, with the preview as without it.
    function test_loopsAtTheClipsEnd_data() {
        return [{ tag: "own sound", mix: false }, { tag: "preview", mix: true }]
    }
    function test_loopsAtTheClipsEnd(data) {
        const page = data.mix ? withMix() : rig.openPage(rig.clip20)
        if (!data.mix)
            page.mixTimer.stop()
        compare(page.outMs, page.gPlayer.duration, "End at the clip's end")
        page.loopSel = true
        rig.seek(page, 18500)
        page.gPlayer.play()
        let wrapped = false
        tryVerify(() => {
            if (page.gPlayer.position > 19000)
                wrapped = true
            return wrapped && page.playing && page.gPlayer.position < 2000
        }, 10000, "round to Start from the clip's end")
        if (data.mix)
            tryVerify(() => page.mixPlayer.playbackState === MediaPlayer.PlayingState
                      && Math.abs(page.mixPlayer.position - page.gPlayer.position) <= 150, 10000, "the preview follows")
        page.gPlayer.pause()
    }

    function test_follows() {
        const page = withMix()
        const mp = page.mixPlayer
        page.loopSel = false
        rig.seek(page, 2000)
        page.gPlayer.play()
        tryCompare(mp, "playbackState", MediaPlayer.PlayingState, 10000)
        tryVerify(() => page.gPlayer.position > 3000, 10000)
        page.gPlayer.pause()
        compare(mp.playbackState, MediaPlayer.PausedState, "the mix player pauses at once")
        const at = mp.position
        page.scrubTo(9000)
        tryVerify(() => Math.abs(page.gPlayer.position - 9000) < 1, 10000)
        compare(mp.position, at, "not moved while paused")
        page.gPlayer.play()
        tryVerify(() => mp.playbackState === MediaPlayer.PlayingState
                  && Math.abs(mp.position - page.gPlayer.position) <= 150 && page.gPlayer.position > 9000,
                  10000, "re-seeked and playing")
        // The loop from End back to Start: the mix player follows.
        page.gPlayer.pause()
        page.loopSel = true
        page.inMs = 4000
        page.outMs = 7000
        rig.seek(page, 6500)
        settled(page)
        page.gPlayer.play()
        tryVerify(() => page.gPlayer.position >= 4000 && page.gPlayer.position < 5000
                  && Math.abs(mp.position - page.gPlayer.position) <= 150, 10000, "the mix player at Start")
        page.gPlayer.pause()
    }
}
