import QtQuick
import QtTest
import Korvel

// What an export of the studio page holds, read back from the file with the
// ffmpeg package's programs: a caption drawn in its colour inside its span
// only, the sound mix without a muted lane, a music layer that began before
// Start, and the moments as chapters.
TestCase {
    id: testCase
    name: "StudioExport"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    // Exports the open edit and gives the new file's path: `outH` pixels
    // high (720 for the case that reads the picture at 720p), else at the
    // clip's own size (the sound and chapter cases: the 320x180 clip's
    // pictures cost a sixteenth of 720p ones to encode).
    function exportNow(page, source, outH) {
        page.exportDialog.outH = outH || 0
        page.startExport()
        tryVerify(() => page.toast.indexOf("Exported") === 0, 120000, "the export's message: " + page.toast)
        page.exportDialog.outH = 0
        return studioMedia.path(source.replace(".mp4", " (edit).mp4"))
    }

    function test_caption() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 0
        page.outMs = 4000
        page.addCaption()
        compare([page.layers[0].start, page.layers[0].end], [0, 3000])
        page.layerUpdate(0, { text: "Hello", color: "#ff5c5c" })
        const out = exportNow(page, rig.clip20, 720)
        const info = app.gallery.studio.mediaInfo(out)
        compare([info.w, info.h], [1280, 720])
        // The clip's lower third is grey bands: red there is the caption's.
        const red = ms => studioMedia.colourCount(out, ms, 0, 480, 1280, 240, "#ff5c5c", 40)
        const upper = ms => studioMedia.colourCount(out, ms, 0, 0, 1280, 300, "#ff5c5c", 40)
        verify(red(1500) > 300, "the letters in the lower third: " + red(1500))
        compare(upper(1500), 0, "nothing of the caption above the lower third")
        compare(red(3600), 0, "no caption after its end")
    }

    function test_mutedGameWithMusic() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 0
        page.outMs = 3000
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        page.layerUpdate(0, { fadeIn: 0, volume: 0 })
        page.toggleRowMute({ kind: "source", k: 0 })
        verify(page.mix.gameMute, "Game muted")
        const out = exportNow(page, rig.clip20)
        const tone = hz => studioMedia.fileTone(out, 0, 500, 2000, hz)
        verify(tone(880) > 0.05, "the music: " + tone(880))
        verify(tone(660) > 0.05, "the microphone: " + tone(660))
        verify(tone(440) < 0.005, "no Game: " + tone(440))
    }

    function test_musicFromBeforeStart() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 5000
        page.outMs = 8000
        page.addMedia(studioMedia.path("steps.wav"), "music")
        compare(page.layers[0].start, 5000)
        page.layerUpdate(0, { start: 3000, fadeIn: 0, volume: 0 })
        page.toggleRowMute({ kind: "source", k: 0 })
        page.toggleRowMute({ kind: "source", k: 1 })
        const out = exportNow(page, rig.clip20)
        // The file's third second (990 Hz) plays from the new file's start.
        const tone = hz => studioMedia.fileTone(out, 0, 100, 700, hz)
        verify(tone(990) > 0.05, "the file's second 2 at 0: " + tone(990))
        verify(tone(330) < 0.01, "not its start: " + tone(330))
        verify(tone(1320) < 0.01, "not its second 3 yet: " + tone(1320))
    }

    function test_chapters() {
        const page = rig.openPage(rig.clip60)
        // Moments just before Start, 600 ms after it (a "Start" chapter
        // before it), inside, and 200 ms before End (too late for one).
        page.inMs = 10000
        page.outMs = 16000
        for (const ms of [9990, 10600, 12000, 15800])
            page.addMoment(ms)
        compare(page.moments.length, 4)
        const at = ms => page.moments.find(m => m.ms === ms)
        page.renameMoment(at(12000), "  Boss  ")
        const first = at(10600).name
        verify(first !== "", "a default name")
        const out = exportNow(page, rig.clip60)
        compare(studioMedia.chapters(out), [
            { start: 0, end: 600, title: "Start" },
            { start: 600, end: 2000, title: first },
            { start: 2000, end: 6000, title: "Boss" }
        ])
    }

    function test_noChaptersWithoutMoments() {
        // The clip's own chapters (5000 and 12000) lie outside the selection.
        const page = rig.openPage(rig.clip20)
        // The chapters come as moments once the file is read (after the
        // page has opened it).
        tryVerify(() => page.moments.length >= 2, 20000, "the file's markers")
        page.inMs = 13000
        page.outMs = 15000
        page.addCaption()
        const out = exportNow(page, rig.clip20)
        compare(studioMedia.chapters(out), [])
    }
}
