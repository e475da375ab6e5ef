import QtQuick
import QtTest
import Korvel
import "../../../qml/StudioModel.js" as StudioModel

// The stage guides: the frame's rules as tables, then the layer beside a
// stand-in page: drags, the chip, the toolbar, what the canvas paints, and
// the four settings it keeps under studio/.
TestCase {
    id: testCase
    name: "StageGuides"
    when: windowShown
    width: 1280
    height: 1100
    visible: true

    Component {
        id: fakeComp
        QtObject {
            property var sel: ({ mediaWidth: 1920, mediaHeight: 1080 })
            property int frames: 0
            function saveFrame() { ++frames }
        }
    }
    Component {
        id: stageComp
        Rectangle {
            property alias guides: guides
            required property var page
            color: "#808080"
            StageGuides {
                id: guides
                anchors.fill: parent
                page: parent.page
            }
        }
    }

    function makeStage(w, h, props) {
        const page = createTemporaryObject(fakeComp, testCase, props || {})
        const stage = createTemporaryObject(stageComp, testCase, { page: page, width: w, height: h, x: 10, y: 10 })
        stage.guides.pickGuide("off")
        stage.guides.centre()
        if (stage.guides.safe)
            stage.guides.flipSafe()
        return stage
    }
    function near(a, b, what) {
        verify(Math.abs(a - b) < 1e-9, what + ": " + a + " is not " + b)
    }
    // The grab of `item`, saved as test-shots/<name>.png for people to
    // look at; what the test reads is the grab itself: another run of this
    // test on the same build writes the same file meanwhile.
    function grab(item, name) {
        let image = null
        frameWait.waitForRendering(item)
        item.grabToImage(function (r) {
            r.saveToFile(testShotsDir + "/" + name + ".png")
            image = r.image
        })
        tryVerify(() => image !== null, 5000, "grabbed " + name)
        return image
    }

    // --- rules

    function test_frames() {
        let f = StudioModel.guideFrame(960, 540, 9 / 16, 0.5, 0.5, true)
        near(f.cw, 303.75, "cw")
        near(f.ch, 540, "ch")
        near(f.cx, 328.125, "cx")
        verify(f.horiz)
        near(f.crop.x, 0.341796875, "x")
        near(f.crop.y, 0, "y")
        near(f.crop.w, 0.31640625, "w")
        near(f.crop.h, 1, "h")
        compare(StudioModel.guideFrame(960, 540, 9 / 16, 0, 0.5, true).crop.x, 0, "against the left edge")
        near(StudioModel.guideFrame(960, 540, 9 / 16, 1, 0.5, true).crop.x, 1 - 0.31640625, "against the right edge")
        f = StudioModel.guideFrame(960, 540, 16 / 9, 0.5, 0.5, true)
        compare(f.crop, null, "16:9 on 16:9 keeps the whole picture")
        verify(!f.horiz)
        compare(StudioModel.guideFrame(960, 540, 0, 0.5, 0.5, true).crop, null, "off")
        compare(StudioModel.guideFrame(1, 540, 9 / 16, 0.5, 0.5, true).crop, null, "under 2 px")
        compare(StudioModel.guideFrame(960, 540, 9 / 16, 0.5, 0.5, false).crop, null, "picture size unknown")
        f = StudioModel.guideFrame(540, 960, 1, 0.5, 0.5, true)
        compare([f.cw, f.ch, f.horiz], [540, 540, false], "1:1 on a tall picture")
        const p = StudioModel.guideDrag(540, 960, f, 0.5, 0.5, 30, 42)
        near(p.gy, 0.6, "42 px down is 0.1")
        compare(p.gx, 0.5, "dx is ignored")
        compare(StudioModel.guideDrag(960, 540, StudioModel.guideFrame(960, 540, 16 / 9, 0.5, 0.5, true), 0.5, 0.5,
                                      50, 50), { gx: 0.5, gy: 0.5 }, "a whole frame does not move")
        compare(StudioModel.guideTarget("2:1"), 0, "an unknown guide draws nothing")
    }

    function test_storedPositions_data() {
        return [
            { tag: "number", v: 0.3, want: 0.3 }, { tag: "text number", v: "0.3", want: 0.3 },
            { tag: "above", v: 1.7, want: 1 }, { tag: "below", v: -2, want: 0 }, { tag: "text", v: "abc", want: 0.5 },
            { tag: "empty", v: "", want: 0.5 }, { tag: "missing", v: undefined, want: 0.5 },
            { tag: "bool", v: true, want: 0.5 }
        ]
    }
    function test_storedPositions(row) {
        compare(StudioModel.guidePos(row.v), row.want)
    }

    // --- the layer

    function test_dragsAndChip() {
        const stage = makeStage(960, 540)
        const gd = stage.guides
        gd.pickGuide("9:16")
        compare(gd.cropRect.w, 0.31640625)
        const chip = findChild(gd, "guideChip")
        compare(chip.children[0].text, "\u21d4  9:16 view")
        compare(chip.Accessible.name, "Guide frame 50")
        // Drag the right edge far past the picture's right edge, then back.
        // (Points in the layer's coordinates: the grip moves with the frame.)
        const edge = findChild(gd, "guideGripB").x + 8
        mousePress(gd, edge, 100)
        mouseMove(gd, edge + 100, 100)
        near(gd.guideX, 0.5 + 100 / (960 - 303.75), "a drag moves the frame as far as the pointer")
        mouseMove(gd, edge + 600, 100)
        compare(gd.guideX, 1, "stops at the edge")
        mouseMove(gd, edge + 590, 100)
        near(gd.guideX, 1 - 10 / (960 - 303.75), "comes back at once")
        mouseRelease(gd, edge + 590, 100)
        mouseDoubleClickSequence(findChild(gd, "chipGrip"))
        compare([gd.guideX, gd.guideY], [0.5, 0.5], "a double-click centres")
        gd.dragTo(-(960 - 303.75) * 0.375, 0)
        compare(chip.Accessible.name, "Guide frame 13")
        const x = gd.guideX
        gd.pickGuide("1:1")
        compare(gd.guideX, x, "another guide keeps the place")
        gd.pickGuide("16:9")
        compare(gd.cropRect, null)
        compare(chip.children[0].text, "\u21d5  16:9 view")
        verify(chip.visible, "the frame's chip still shows")
        // A picture of unknown size: no cut.
        const unknown = makeStage(960, 540, { sel: {} })
        unknown.guides.pickGuide("9:16")
        compare(unknown.guides.cropRect, null)
    }

    function test_tallClip() {
        const stage = makeStage(540, 960, { sel: { mediaWidth: 1080, mediaHeight: 1920 } })
        const gd = stage.guides
        gd.pickGuide("1:1")
        verify(!gd.horiz)
        const grip = findChild(gd, "guideGripA")
        compare([grip.width, grip.height, grip.y], [540, 16, 210 - 8], "the grip on the top edge")
        mousePress(grip, 100, 8)
        mouseMove(grip, 100, 50)
        mouseRelease(grip, 100, 50)
        near(gd.guideY, 0.6, "42 px down")
    }

    function test_toolbarAndSettings() {
        const stage = makeStage(960, 540)
        const gd = stage.guides
        const names = ["off", "9:16", "1:1", "4:5", "16:9", "16:10"]
        for (const k of names) {
            const seg = findChild(gd, "guideSeg_" + k)
            compare(seg.Accessible.name, "Guide " + (k === "off" ? "Off" : k))
            compare(seg.Accessible.role, Accessible.RadioButton)
        }
        findChild(gd, "guideSeg_4:5").Accessible.pressAction()
        compare(gd.guide, "4:5")
        verify(findChild(gd, "guideSeg_4:5").Accessible.checked)
        mouseClick(findChild(gd, "guideSeg_9:16"))
        compare(gd.guide, "9:16")
        const safe = findChild(gd, "guideSafe")
        compare(safe.Accessible.name, "Safe area")
        safe.Accessible.toggleAction()
        verify(gd.safe)
        const shot = findChild(gd, "guideShot")
        compare(shot.Accessible.name, "Snapshot frame")
        mouseClick(shot)
        shot.Accessible.pressAction()
        compare(gd.page.frames, 2, "the snapshot asks the page for the frame")
        gd.dragTo(100, 0)
        const gx = gd.guideX
        tryVerify(() => settingsStore.fileValue("studio/guide") === "9:16"
                  && String(settingsStore.fileValue("studio/safe")) === "true"
                  && Math.abs(Number(settingsStore.fileValue("studio/guideX")) - gx) < 1e-9
                  && Number(settingsStore.fileValue("studio/guideY")) === 0.5, 5000, "the four keys stored")
        const again = createTemporaryObject(stageComp, testCase, { page: gd.page, width: 960, height: 540 })
        compare([again.guides.guide, again.guides.safe], ["9:16", true], "a new layer reads them")
        near(again.guides.guideX, gx, "and the place")
    }

    // The toolbar on pictures of several widths: its own width while it fits
    // with 8 px to spare on each side, then without its caption, then drawn
    // smaller about its bottom centre; also on a picture too low for it.
    function test_toolbarFits_data() {
        return [
            { tag: "room for all", w: 960, h: 540, caption: true },
            { tag: "just room for all", w: -16, h: 540, caption: true },
            { tag: "a pixel short", w: -15, h: 540, caption: false },
            { tag: "290 wide", w: 290, h: 163, caption: false },
            { tag: "100 wide", w: 100, h: 56, caption: false },
            { tag: "wide and low", w: 960, h: 40, caption: true },
        ]
    }
    function test_toolbarFits(data) {
        const probe = makeStage(960, 540)
        const full = probe.guides.barFullW
        verify(full > 300, "the whole bar is " + full)
        // Negative widths count from the whole bar's.
        const w = data.w < 0 ? full - data.w : data.w
        const stage = makeStage(w, data.h)
        const gd = stage.guides
        const bar = findChild(gd, "guideBar")
        const caption = findChild(gd, "guideCaption")
        compare(caption.visible, data.caption)
        tryCompare(bar, "width", data.caption ? full : full - caption.implicitWidth - 4)
        const r = bar.mapToItem(gd, Qt.rect(0, 0, bar.width, bar.height))
        verify(r.x >= 7.5 && r.x + r.width <= w - 7.5, "bar " + r.x + ".." + (r.x + r.width) + " on " + w)
        verify(r.y >= 7.5, "bar top " + r.y)
        fuzzyCompare(r.y + r.height, data.h - 14, 0.5)
        fuzzyCompare(bar.scale, Math.min(1, (w - 16) / bar.width, (data.h - 22) / 36), 1e-9)
        // The controls still take clicks where they are drawn.
        mouseClick(findChild(gd, "guideSeg_1:1"))
        compare(gd.guide, "1:1")
    }

    function test_paint() {
        const stage = makeStage(960, 540)
        const gd = stage.guides
        gd.pickGuide("9:16")
        gd.flipSafe()
        const shot = grab(stage, "stageguides-916-safe")
        // Outside the frame: the grey dimmed to 45 %.
        compare(studioMedia.imagePixel(shot, 100, 100), "#3a3a3a")
        compare(studioMedia.imagePixel(shot, 900, 300), "#3a3a3a")
        // Inside: as it is, with the accent's dashes just inside the edge.
        compare(studioMedia.imagePixel(shot, 480, 100), "#808080")
        // The 2 px line covers x 328.125 to 330.125: column 329 wholly.
        const left = Math.floor(gd.cx + 1)
        let dashes = 0
        for (let y = 20; y < 520; ++y) {
            if (studioMedia.imagePixel(shot, left, y) === String(Theme.accent))
                ++dashes
        }
        verify(dashes > 200 && dashes < 400, "a dashed accent line (7 on, 5 off): " + dashes)
        // The safe area 5 % inside the frame and the cross at its centre.
        const sx = Math.round(gd.cx + 0.05 * gd.cw)
        let safe = 0
        for (let y = 40; y < 500; ++y) {
            if (studioMedia.imagePixel(shot, sx, y) !== "#808080")
                ++safe
        }
        verify(safe > 150 && safe < 330, "a dashed safe area: " + safe)
        verify(studioMedia.imagePixel(shot, 480 + 5, 270) !== "#808080", "the cross")
        verify(studioMedia.imagePixel(shot, 480 + 15, 270) === "#808080", "20 px wide")
        gd.pickGuide("1:1")
        grab(stage, "stageguides-11-safe")
        const tall = makeStage(540, 960, { sel: { mediaWidth: 1080, mediaHeight: 1920 } })
        tall.guides.pickGuide("1:1")
        tall.guides.flipSafe()
        grab(tall, "stageguides-11-tall")
        tall.guides.pickGuide("9:16")
        const whole = grab(tall, "stageguides-916-tall")
        compare(studioMedia.imagePixel(whole, 270, 100), "#808080", "9:16 on a 9:16 picture dims nothing")
    }
}
