import QtQuick
import QtTest
import QtMultimedia
import Korvel

// The panel's stage on the real page and catalogue: its height in the
// gallery and in the editor, the rails beside the picture band, the clicks
// on the picture (through pointer events) and its accessible face, and what
// the picture area shows in each situation.
TestCase {
    id: testCase
    name: "GalleryStage"
    width: 1500
    height: 1000
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1200; height: 800 } }
    // A second stage on a real page, with a timeline whose height the test
    // sets.
    Component { id: stageComp; GalleryStage {} }
    Component {
        id: timelineComp
        QtObject {
            property real implicitHeight: 0
            property string stripUrl: ""
            property int stripCount: 0
            property int stripCols: 1
            property string scrubDir: ""
            property int stripTileW: 192
            function stripIndexAt(ms) { return 0 }
            function scrubIndexAt(ms) { return -1 }
        }
    }
    SignalSpy { id: toggles; signalName: "triggered" }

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
        app.gallery = galleryRig.full
        toggles.clear()
        toggles.target = null
        for (const id of ["marked", "vertical"])
            g.setDraft(galleryRig.idOf(id), {})
    }

    function makePage(props) {
        const page = createTemporaryObject(pageComp, testCase, props || {})
        verify(page)
        frameWait.waitForRendering(page)
        return page
    }

    // The Studio page editing the clip of `role`.
    function editor(role, props) {
        const page = makePage(Object.assign({ mode: "studio", live: true }, props || {}))
        page.openClip(galleryRig.idOf(role))
        tryVerify(() => page.studioOn)
        tryVerify(() => page.sel.mediaWidth > 0, 10000, "the clip's size in the catalogue")
        return page
    }

    // A stage of its own on `page`: the stage `w` wide (the inspector beside
    // it), in a panel `panelH` high over a timeline `timelineH` high.
    function ownStage(page, w, panelH, timelineH) {
        const tl = createTemporaryObject(timelineComp, testCase, { implicitHeight: timelineH })
        // Made on the page, so that it goes with it.
        const row = createTemporaryObject(stageComp, page, { page: page, timeline: tl, panelHeight: panelH,
                                                                 width: w + (page.studioOn ? 332 : 0) })
        verify(row)
        const stage = child(row, "stage")
        tryCompare(stage, "width", w)
        return row
    }

    function test_galleryStage() {
        const page = makePage({ live: true })
        page.selId = galleryRig.idOf("marked")
        const panel = child(page, "panel")
        const stage = child(panel, "stage")
        tryCompare(stage, "width", 408)
        compare(stage.height, 230, "229.5 rounded up")
        compare([stage.vx, stage.vw], [0, 408])
        compare(child(panel, "stageContent").width, 408)
        compare(child(panel, "clickArea").width, 408)
        verify(!child(panel, "inspector").visible)
        verify(!child(panel, "stageGuides").visible)
        verify(!child(panel, "stageMoments").visible)
        verify(!child(panel, "stageMeter").visible)
        verify(!child(panel, "layerStage").visible)
        compare(stage.radius, 14)
        compare(stage.color, Theme.bg)
        compare(page.stageGuides, child(panel, "stageGuides"), "the export's guides")
        // The play button: 58 px, centred, in the ground at 0.72.
        const play = child(panel, "stagePlayButton")
        verify(play.visible)
        compare([play.width, play.height, play.radius], [58, 58, 29])
        compare([play.x, play.y], [175, 86])
        fuzzyCompare(play.color.a, 0.72, 0.01)
    }

    function test_editorHeight_data() {
        return [
            { tag: "below the 16:9 height", panel: 1000, timeline: 330, h: 388 },
            { tag: "the floor", panel: 700, timeline: 330, h: 200 },
            { tag: "the 16:9 height", panel: 1400, timeline: 100, h: 619 },
        ]
    }
    function test_editorHeight(data) {
        const page = editor("marked")
        const row = ownStage(page, 1100, data.panel, data.timeline)
        const stage = child(row, "stage")
        tryCompare(stage, "height", data.h)
        compare(child(row, "inspector").height, data.h, "the inspector as high as the stage")
        compare(child(row, "inspector").width, 320)
    }

    // The real panel: the stage takes what the real timeline leaves.
    function test_editorPanel() {
        const page = editor("marked", { width: 1480, height: 1000 })
        const panel = child(page, "panel")
        const stage = child(panel, "stage")
        const tl = page.studioView
        verify(tl.implicitHeight > 0)
        tryCompare(stage, "width", 1480 - 48 - 332)
        tryCompare(stage, "height", Math.max(200, Math.min(619, panel.height - 282 - tl.implicitHeight)))
        verify(child(panel, "inspector").visible)
    }

    function test_rails_data() {
        return [
            { tag: "16:9 compact", role: "marked", w: 1200, roomy: false, rail: 44, meter: 34, vx: 68, vw: 1074 },
            { tag: "9:16 roomy", role: "vertical", w: 1200, roomy: true, rail: 220, meter: 78, vx: 244, vw: 854 },
            { tag: "exactly 346 over", role: "marked", w: 1306, roomy: true, rail: 220, meter: 78, vx: 244, vw: 960 },
            { tag: "345 over", role: "marked", w: 1305, roomy: false, rail: 44, meter: 34, vx: 68, vw: 1179 },
        ]
    }
    function test_rails(data) {
        const page = editor(data.role)
        // 540 high: 822 − 282.
        const row = ownStage(page, data.w, 822, 0)
        const stage = child(row, "stage")
        tryCompare(stage, "height", 540)
        compare(stage.roomy, data.roomy)
        compare([stage.railW, stage.meterW, stage.vx, stage.vw], [data.rail, data.meter, data.vx, data.vw])
        const moments = child(row, "stageMoments")
        const meter = child(row, "stageMeter")
        verify(moments.visible && meter.visible)
        compare(moments.compact, !data.roomy)
        compare(meter.compact, !data.roomy)
        compare([moments.x, moments.y, moments.width, moments.height], [12, 14, data.rail, 512])
        compare([meter.x, meter.y, meter.width, meter.height], [data.w - 12 - data.meter, 14, data.meter, 512])
        const content = child(row, "stageContent")
        compare([content.x, content.width, content.height], [data.vx, data.vw, 540])
        const mask = child(row, "stageMask")
        compare([mask.x, mask.width], [data.vx, data.vw])
        // The guides lie on the picture's fitted frame.
        const ls = child(row, "layerStage")
        const guides = child(row, "stageGuides")
        verify(guides.visible)
        compare([guides.x, guides.y, guides.width, guides.height], [ls.x, ls.y, ls.width, ls.height])
        const ar = page.sel.mediaWidth / page.sel.mediaHeight
        fuzzyCompare(ls.width / ls.height, ar, 0.001)
        fuzzyCompare(ls.x + ls.width / 2, data.vx + data.vw / 2, 0.001)
    }

    function test_narrowStage() {
        const page = editor("marked")
        const row = ownStage(page, 200, 822, 0)
        const stage = child(row, "stage")
        tryCompare(stage, "height", 200)
        verify(!stage.roomy)
        compare([stage.vx, stage.vw], [68, 100], "never narrower than 100 px")
    }

    // The real panel at the settings window's sizes (the page is the window
    // less the folded 64 px menu): the guides' toolbar stays on the picture,
    // clear of the rails. At the narrowest window the stage is 416 px wide,
    // the rails are compact and the picture at most 290 px wide, narrower
    // than the whole bar, which then drops its caption and is drawn smaller;
    // a short wide window has roomy rails beside a picture as narrow; a large
    // one leaves the bar its own width.
    function test_guideBarOnThePicture_data() {
        return [
            { tag: "860 x 560", w: 796, h: 560, stageW: 416, roomy: false, band: [44, 34, 68, 290], whole: false },
            { tag: "860 x 1050", w: 796, h: 1050, stageW: 416, roomy: false, band: [44, 34, 68, 290], whole: false },
            { tag: "1300 x 700", w: 1236, h: 700, stageW: 856, roomy: true, band: [220, 78, 244, 510], whole: false },
            { tag: "1920 x 1080", w: 1856, h: 1080, stageW: 1476, roomy: true, band: [220, 78, 244, 1130], whole: true },
        ]
    }
    function test_guideBarOnThePicture(data) {
        const page = editor("marked", { width: data.w, height: data.h })
        const panel = child(page, "panel")
        const stage = child(panel, "stage")
        tryCompare(stage, "width", data.stageW)
        const tl = page.studioView
        tryCompare(stage, "height", Math.max(200, Math.min(Math.floor(data.stageW * 9 / 16 + 0.5),
                                                           panel.height - 282 - tl.implicitHeight)))
        compare(stage.roomy, data.roomy)
        compare([stage.railW, stage.meterW, stage.vx, stage.vw], data.band)
        const guides = child(panel, "stageGuides")
        verify(guides.visible)
        const bar = child(guides, "guideBar")
        const caption = child(guides, "guideCaption")
        const r = bar.mapToItem(stage, Qt.rect(0, 0, bar.width, bar.height))
        const moments = child(panel, "stageMoments")
        const meter = child(panel, "stageMeter")
        const what = "bar " + r.x + ".." + (r.x + r.width) + " on the picture " + guides.x + ".."
                     + (guides.x + guides.width)
        // Anchored centres land on whole pixels: half a pixel either way.
        verify(r.x >= guides.x + 7.5 && r.x + r.width <= guides.x + guides.width - 7.5, what)
        verify(r.x >= moments.x + moments.width && r.x + r.width <= meter.x, what + ", clear of the rails")
        fuzzyCompare(r.x + r.width / 2, guides.x + guides.width / 2, 0.5)
        fuzzyCompare(r.y + r.height, guides.y + guides.height - 14, 0.5)
        if (data.whole) {
            compare(bar.scale, 1)
            verify(caption.visible)
            compare(bar.width, guides.barFullW)
        } else {
            verify(!caption.visible, "the caption goes first")
            verify(bar.scale < 1)
            fuzzyCompare(r.width, guides.width - 16, 1e-6)
        }
    }

    // Clicks on a video: a double click opens the viewer and leaves the play
    // state; single clicks toggle one interval later.
    function test_doubleClick_data() {
        return [{ tag: "paused", play: false }, { tag: "playing", play: true }]
    }
    function test_doubleClick(data) {
        const page = editor("marked")
        const area = child(page, "clickArea")
        const timer = findChild(page, "stageClick")
        toggles.target = timer
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        if (data.play) {
            page.togglePlay()
            tryVerify(() => page.playing, 10000)
        }
        mouseDoubleClickSequence(area, area.width / 2, area.height / 2)
        tryVerify(() => page.full.showing, 5000, "the viewer opens")
        verify(!timer.running, "the pending toggle dropped")
        compare(toggles.count, 0)
        compare(page.playing, data.play)
        page.full.close()
    }

    function test_singleClicks() {
        const page = editor("marked")
        const area = child(page, "clickArea")
        const timer = findChild(page, "stageClick")
        compare(timer.interval, Qt.styleHints.mouseDoubleClickInterval)
        toggles.target = timer
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        // Two clicks an interval apart: play, then pause.
        mouseClick(area)
        verify(timer.running)
        verify(!page.playing, "nothing before the interval")
        tryCompare(toggles, "count", 1)
        tryVerify(() => page.playing, 10000)
        mouseClick(area)
        tryCompare(toggles, "count", 2)
        tryVerify(() => !page.playing, 10000)
        // Two quick clicks that are no double click (their times lie apart):
        // one toggle, an interval after the second.
        toggles.clear()
        mouseClick(area, 20, 20)
        mouseClick(area, area.width - 20, area.height - 20)
        verify(timer.running)
        compare(toggles.count, 0)
        tryCompare(toggles, "count", 1)
        tryVerify(() => page.playing, 10000)
        verify(!page.full.showing)
    }

    function test_notAVideoAnyMore() {
        const page = makePage({ live: true })
        page.selId = galleryRig.idOf("marked")
        const area = child(page, "clickArea")
        const timer = findChild(page, "stageClick")
        toggles.target = timer
        tryVerify(() => area.width > 0)
        mouseClick(area)
        verify(timer.running)
        page.selId = galleryRig.idOf("shot1")
        tryCompare(toggles, "count", 1)
        verify(!page.playing)
        verify(!page.full.showing)
    }

    function test_stillPicture() {
        const page = makePage({ live: true })
        page.selId = galleryRig.idOf("shot1")
        const stage = child(page, "stage")
        const area = child(page, "clickArea")
        const timer = findChild(page, "stageClick")
        compare(stage.Accessible.role, Accessible.Button)
        compare(stage.Accessible.name, "View picture full screen")
        verify(!child(page, "stagePlayButton").visible)
        tryVerify(() => area.width > 0)
        mouseClick(area)
        verify(page.full.showing, "at once")
        verify(!timer.running)
        page.full.close()
        tryVerify(() => !page.full.showing)
        stage.Accessible.pressAction()
        verify(page.full.showing)
        page.full.close()
    }

    function test_accessibleVideo() {
        const page = editor("marked")
        const stage = child(page, "stage")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        compare(stage.Accessible.name, "Play clip")
        stage.Accessible.pressAction()
        verify(!findChild(page, "stageClick").running, "no wait")
        tryVerify(() => page.playing, 10000)
        compare(stage.Accessible.name, "Pause clip")
        verify(!child(page, "stagePlayButton").visible)
        stage.Accessible.pressAction()
        tryVerify(() => !page.playing, 10000)
        compare(stage.Accessible.name, "Play clip")
        verify(child(page, "stagePlayButton").visible)
    }

    // During a take the guides go, the rails and the inspector stay, and a
    // click on the picture ends the take.
    function test_duringATake() {
        const page = editor("marked")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        const guides = child(page, "stageGuides")
        verify(guides.visible)
        page.startRecord(false)
        compare(page.recMode, "voice")
        verify(!guides.visible)
        verify(child(page, "stageMoments").visible)
        verify(child(page, "stageMeter").visible)
        verify(child(page, "inspector").visible)
        verify(child(page, "stagePlayButton").visible, "the clip is paused during the countdown")
        const area = child(page, "clickArea")
        mouseClick(area)
        tryCompare(page, "recMode", "")
        compare(page.countdown, 0)
        verify(guides.visible)
    }

    // What the picture area shows.
    function test_situations_data() {
        return [
            { tag: "nothing selected", role: "", poster: false, video: false, scrub: false, picture: false },
            { tag: "a still picture", role: "shot1", poster: false, video: false, scrub: false, picture: true },
            { tag: "a stopped video", role: "marked", poster: true, video: false, scrub: false, picture: false },
            { tag: "a playing video", role: "marked", play: true, poster: false, video: true, scrub: false,
              picture: false },
            { tag: "a paused video", role: "marked", play: true, pause: true, poster: false, video: true,
              scrub: false, picture: false },
            { tag: "editor, stopped", role: "marked", edit: true, poster: true, video: false, scrub: true,
              picture: false },
            { tag: "editor, playing", role: "marked", edit: true, play: true, poster: false, video: true,
              scrub: false, picture: false },
            { tag: "editor, paused", role: "marked", edit: true, play: true, pause: true, poster: false,
              video: true, scrub: true, picture: false },
        ]
    }
    function test_situations(data) {
        let page
        if (data.edit) {
            page = editor(data.role)
        } else {
            page = makePage({ live: true })
            if (data.role === "")
                app.gallery = galleryRig.empty
            else
                page.selId = galleryRig.idOf(data.role)
        }
        if (data.play) {
            tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
            page.togglePlay()
            tryVerify(() => page.playing, 10000)
        }
        if (data.pause) {
            page.togglePlay()
            tryCompare(page.gPlayer, "playbackState", MediaPlayer.PausedState, 10000)
        }
        const content = child(page, "stageContent")
        verify(content)
        compare(child(content, "poster").visible, data.poster, "poster")
        compare(child(content, "gVideo").visible, data.video, "video output")
        compare(child(content, "scrubView").on, data.scrub, "scrub preview")
        compare(child(content, "scrubView").visible, data.scrub)
        compare(child(content, "picture").visible, data.picture, "picture")
        compare(page.gVideo, child(content, "gVideo"), "the player's one output")
        compare(page.gPlayer.videoOutput, page.gVideo)
    }

    function test_pictureName() {
        const page = makePage({ live: true })
        page.selId = galleryRig.idOf("shot1")
        const pic = child(child(page, "stageContent"), "picture")
        compare(pic.Accessible.role, Accessible.Graphic)
        compare([pic.sourceSize.width, pic.sourceSize.height], [1920, 1920])
        compare(pic.source, page.sel.fileUrl)
        if (pic.status !== Image.Ready)
            compare(pic.Accessible.name, "Picture loading")
        tryCompare(pic, "status", Image.Ready)
        compare(pic.Accessible.name, "Picture shown " + page.sel.name)
        // Hidden with its page: nothing decoded is held.
        page.visible = false
        compare(pic.source, "")
        compare(pic.Accessible.name, "Picture loading")
        page.visible = true
        compare(pic.source, page.sel.fileUrl)
    }
}
