import QtQuick
import QtTest
import Korvel
import "qrc:/qt/qml/Korvel/GalleryFormat.js" as GalleryFormat
import "qrc:/qt/qml/Korvel/StageView.js" as StageView

// The take's overlays on the stage: on a page double whose recording state
// and engine figures the test sets (the countdown disc, the REC badge with
// its time, name and level bar, the headphones hint), and on the real page
// through a voice take's countdown and its cancel.
TestCase {
    id: testCase
    name: "StageRecording"
    width: 1200
    height: 700
    visible: true
    when: windowShown

    Component {
        id: pageComp
        QtObject {
            property string recMode: ""
            property int countdown: 0
            property bool recording: false
            property var studio: QtObject {
                property int recordMs: 0
                property real recordLevel: -90
            }
            function fmt1(ms) { return GalleryFormat.fmt1(ms) }
        }
    }
    Component { id: contentComp; Item { x: 68; width: 1074; height: 540 } }
    Component { id: recComp; StageRecording { width: 1200; height: 540 } }
    Component { id: realPageComp; GalleryPage { width: 1400; height: 900 } }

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

    function make(props) {
        const page = createTemporaryObject(pageComp, testCase, props || {})
        const content = createTemporaryObject(contentComp, testCase)
        const rec = createTemporaryObject(recComp, testCase, { page: page, content: content })
        verify(rec)
        return { page: page, rec: rec, disc: child(rec, "countdownDisc"), badge: child(rec, "recBadge"),
                 hint: child(rec, "recHint"), bar: child(rec, "recLevel"), time: child(rec, "recTime") }
    }

    function test_phases() {
        const s = make()
        verify(!s.disc.visible && !s.badge.visible && !s.hint.visible)
        s.page.recMode = "voice"
        s.page.countdown = 3
        verify(s.disc.visible && s.hint.visible && !s.badge.visible)
        compare(s.disc.Accessible.name, "Record countdown 3")
        compare([s.disc.width, s.disc.radius, s.disc.border.width], [120, 60, 3])
        compare([s.disc.x, s.disc.y], [68 + (1074 - 120) / 2, (540 - 120) / 2], "centred on the picture area")
        s.page.countdown = 1
        compare(s.disc.Accessible.name, "Record countdown 1")
        s.page.countdown = 0
        s.page.recording = true
        verify(!s.disc.visible, "never with the badge")
        verify(s.badge.visible && s.hint.visible)
        compare([s.badge.x, s.badge.y, s.badge.height], [68 + 14, 12, 34])
        compare(s.hint.y, 14)
        compare(s.hint.x + s.hint.width, 68 + 1074 - 14, "14 px inside the picture area's right edge")
        s.page.recording = false
        s.page.recMode = ""
        verify(!s.disc.visible && !s.badge.visible && !s.hint.visible)
    }

    function test_level_data() {
        return [
            { tag: "-60 dB", db: -60, w: 0, c: "success" },
            { tag: "-30 dB", db: -30, w: 45, c: "success" },
            { tag: "-18 dB", db: -18, w: 63, c: "success" },
            { tag: "-12 dB", db: -12, w: 72, c: "warning" },
            { tag: "-6 dB", db: -6, w: 81, c: "warning" },
            { tag: "-3 dB", db: -3, w: 85.5, c: "danger" },
            { tag: "0 dB", db: 0, w: 90, c: "danger" },
            { tag: "silence", db: -90, w: 0, c: "success" },
        ]
    }
    function test_level(data) {
        const s = make({ recMode: "voice", recording: true })
        s.page.studio.recordLevel = data.db
        fuzzyCompare(s.bar.width, data.w, 1e-9)
        compare(s.bar.color, Theme[data.c])
    }

    function test_time_data() {
        return [
            { tag: "999", ms: 999, text: "0:00.9" },
            { tag: "75432", ms: 75432, text: "1:15.4" },
            { tag: "3725049", ms: 3725049, text: "62:05.0" },
        ]
    }
    function test_time(data) {
        const s = make({ recMode: "voice", recording: true })
        s.page.studio.recordMs = data.ms
        compare(s.time.text, data.text)
        compare(s.badge.Accessible.name, "Recording " + data.ms)
    }

    function test_noEngine() {
        const s = make({ recMode: "voice", recording: true, studio: null })
        compare(s.time.text, "")
        compare(s.bar.width, 0)
        compare(s.badge.Accessible.name, "Recording 0")
    }

    // A voice take's countdown on the real page, then Esc's cancel: every
    // overlay goes at once.
    function test_realTake() {
        const page = createTemporaryObject(realPageComp, testCase, { mode: "studio", live: true })
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.studioOn)
        const rec = child(page, "stageRecording")
        page.startRecord(false)
        compare(page.recMode, "voice")
        verify(child(rec, "countdownDisc").visible)
        verify(child(rec, "recHint").visible)
        compare(child(rec, "countdownDisc").Accessible.name, "Record countdown 3")
        page.cancelRecord()
        verify(!child(rec, "countdownDisc").visible)
        verify(!child(rec, "recHint").visible)
        verify(!child(rec, "recBadge").visible)
    }

    // The camera preview over a 960 × 540 frame at (100, 20): the place and
    // width of the camera layer the take makes.
    function test_camPlace_data() {
        return [
            { tag: "card", w: 320, h: 240, s: 0.72, dx: 28.8, dy: 313.2 },
            { tag: "circle", w: 280, h: 280, s: 230.4 / 280, dx: 28.8, dy: 284.4 },
        ]
    }
    function test_camPlace(data) {
        const p = StageView.camPlace(100, 20, 960, 540, data.w, data.h)
        fuzzyCompare(p.s, data.s, 1e-9)
        fuzzyCompare(data.w * p.s, 230.4, 1e-9)
        fuzzyCompare(p.x, 100 + data.dx, 1e-9)
        fuzzyCompare(p.y, 20 + data.dy, 1e-9)
    }

    // The preview on the real page: the page's camRec, up for a camera take
    // only, placed over the fitted frame, showing the game's facecam when
    // one is handed over.
    function test_camPreview() {
        const page = createTemporaryObject(realPageComp, testCase, { mode: "studio", live: true })
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.studioOn)
        const cam = child(page, "camRec")
        const ls = child(page, "layerStage")
        verify(page.camRec === cam)
        verify(!cam.visible && !cam.active)
        page.startRecord(false)
        compare(page.recMode, "voice")
        verify(!cam.visible, "never for a voice take")
        page.cancelRecord()
        const mirror = createTemporaryObject(contentComp, testCase)
        page.camMirror = mirror
        page.startRecord(true)
        compare(page.recMode, "camera")
        verify(cam.visible && cam.active)
        verify(cam.mirrorFrom === mirror)
        compare(cam.transformOrigin, Item.TopLeft)
        compare([cam.width, cam.height], [cam.implicitWidth, cam.implicitHeight])
        fuzzyCompare(cam.width * cam.scale, 0.24 * ls.width, 1e-6)
        fuzzyCompare(cam.x + cam.width * cam.scale / 2, ls.x + 0.15 * ls.width, 1e-6)
        fuzzyCompare(cam.y + cam.height * cam.scale / 2, ls.y + 0.74 * ls.height, 1e-6)
        page.cancelRecord()
        verify(!cam.visible && !cam.active)
        page.camMirror = null
    }
}
