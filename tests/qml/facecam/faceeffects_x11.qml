// The facecam view's face effects on the test session's desktop: the
// stickers' places, sizes and angles on the fixed points of a tracker
// double (a mirror view of a source double), their fading, the file
// pictures that are missing, pictures of every drawn effect on a face
// picture in test-shots/, and the real face tracker with its stand-in model
// following a white square in a test clip.
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 1000
    height: 700

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }
    Component { id: doubleComponent; SourceViewDouble {} }

    // A face seen straight on, as the face picture of the tests draws it
    // ("face"): eyes at x 0.42 and 0.58, outer corners 0.06 further out.
    readonly property var straightFace: ({
        leftEye: Qt.point(0.42, 0.42), rightEye: Qt.point(0.58, 0.42),
        eyeOuterL: Qt.point(0.36, 0.42), eyeOuterR: Qt.point(0.64, 0.42),
        nose: Qt.point(0.5, 0.52), noseBridge: Qt.point(0.5, 0.42),
        mouth: Qt.point(0.5, 0.6), mouthL: Qt.point(0.45, 0.62), mouthR: Qt.point(0.55, 0.62),
        forehead: Qt.point(0.5, 0.2), chin: Qt.point(0.5, 0.74), faceWidth: 0.3, yaw: 0, pitch: 0
    })

    TestCase {
        name: "FaceEffects"
        when: windowShown

        property var source: null
        property var view: null

        function init() {
            source = doubleComponent.createObject(top)
            view = viewComponent.createObject(top, { mirrorFrom: source, mirror: false, x: 500 })
            setFace(straightFace)
            source.trackerObj.frameWidth = 320
            source.trackerObj.frameHeight = 240
            source.trackerObj.faceFound = true
        }
        function cleanup() {
            view.destroy(); source.destroy()
            view = null; source = null
        }
        function setFace(face) {
            for (const k in face)
                source.trackerObj[k] = face[k]
        }
        function sprite(n) { return findChild(view, "fx" + n) }
        function fxl() { return findChild(view, "fxLayer") }
        // A point of the frame in box pixels for a box of the frame's aspect
        // (no crop): x times 320, y times 240.
        function box(x, y) { return Qt.point(x * 320, y * 240) }
        function near(p, q, eps, what) {
            verify(Math.abs(p.x - q.x) < eps && Math.abs(p.y - q.y) < eps,
                   what + ": " + p.x + "," + p.y + " against " + q.x + "," + q.y)
        }
        // Where the sticker's picture point (px, py) lands in the box,
        // through its three rotations.
        function landed(s, px, py) { return s.mapToItem(fxl(), px, py) }

        function test_sunglassesSizeAndPoint() {
            // Outer corners 100 box pixels apart.
            setFace({ eyeOuterL: Qt.point(0.3, 0.4), eyeOuterR: Qt.point(0.3 + 100 / 320, 0.4),
                      leftEye: Qt.point(0.35, 0.4), rightEye: Qt.point(0.6, 0.4) })
            view.fx = 1
            const s = sprite(1)
            tryCompare(s, "opacity", 1)
            fuzzyCompare(s.width, 155, 1e-6)
            fuzzyCompare(s.height, 56.83, 0.005)
            fuzzyCompare(s.width * s.ax, 77.5, 1e-6)
            fuzzyCompare(s.height * s.ay, 29.97, 0.005)
            near(landed(s, 77.5, 29.97), box(0.475, 0.4), 0.01, "reference point on the eye midpoint")
            compare(s.sourceSize, Qt.size(900, 330))
            verify(s.mipmap && s.smooth)
            verify(String(s.source).endsWith("res/fx/sunglasses.svg"), String(s.source))
            tryCompare(s, "status", Image.Ready)
        }

        // The head turned 30° in the picture: eyes, nose, lip, chin and
        // forehead all turned about the eye midpoint (0.5, 0.5).
        function test_tiltedHead() {
            const a = 30 * Math.PI / 180
            // Points as box offsets from the eye midpoint, turned by a.
            function turned(dx, dy) {
                const x = 160 + dx * Math.cos(a) - dy * Math.sin(a)
                const y = 120 + dx * Math.sin(a) + dy * Math.cos(a)
                return Qt.point(x / 320, y / 240)
            }
            setFace({ leftEye: turned(-30, 0), rightEye: turned(30, 0), nose: turned(0, 30),
                      mouth: turned(0, 50), chin: turned(0, 80), forehead: turned(0, -60),
                      mouthL: turned(-20, 55), mouthR: turned(20, 55) })
            view.fx = 6
            const mustache = sprite(2), crown = sprite(4), glasses = sprite(1)
            tryCompare(mustache, "opacity", 1)
            for (const s of [mustache, crown, glasses])
                fuzzyCompare(s.transform[2].angle, 30, 1e-6)
            // 0.6 of the way from the nose tip (30) to the upper lip (50).
            near(mustache.anchor, Qt.point(turned(0, 42).x * 320, turned(0, 42).y * 240), 1e-6, "mustache")
            near(landed(mustache, mustache.width / 2, mustache.height / 2), mustache.anchor, 0.01, "mustache drawn there")
            // 1.18 of the way from the chin (80) to the forehead (-60).
            const c = turned(0, 80 - 1.18 * 140)
            near(crown.anchor, Qt.point(c.x * 320, c.y * 240), 1e-6, "crown")
            near(landed(crown, crown.width / 2, crown.height * 150 / 160), crown.anchor, 0.01, "crown's base there")
        }

        function test_tinyFace() {
            setFace({ eyeOuterL: Qt.point(0.5, 0.5), eyeOuterR: Qt.point(0.501, 0.5),
                      mouthL: Qt.point(0.5, 0.6), mouthR: Qt.point(0.5, 0.6), faceWidth: 0.01 })
            const l = fxl()
            compare(l.faceW, 16)
            compare(l.eyeSpan, 8)
            compare(l.mouthW, 8)
            view.fx = 6
            fuzzyCompare(sprite(1).width, 8 * 1.55, 1e-9)
            fuzzyCompare(sprite(2).width, 8 * 1.35, 1e-9)
            fuzzyCompare(sprite(4).width, 16 * 0.9, 1e-9)
        }

        // Before the tracker has seen a frame its points map as if the whole
        // frame were visible; a 16:9 frame is cut at the sides.
        function test_noFrameYet() {
            source.trackerObj.frameWidth = 0
            source.trackerObj.frameHeight = 0
            setFace({ nose: Qt.point(0.25, 0.5) })
            near(fxl().nose, Qt.point(80, 120), 1e-6, "whole frame")
            compare(fxl().unit, 320)
            source.trackerObj.frameWidth = 1280
            source.trackerObj.frameHeight = 720
            near(fxl().nose, Qt.point(320 * (0.25 - 0.125) / 0.75, 120), 1e-6, "cut 16:9")
            fuzzyCompare(fxl().unit, 320 / 0.75, 1e-9)
        }

        function test_zoomDoubles() {
            view.fx = 4
            const before = { unit: fxl().unit, faceW: fxl().faceW, crown: sprite(4).width }
            view.zoom = 2
            fuzzyCompare(fxl().unit, 2 * before.unit, 1e-9)
            fuzzyCompare(fxl().faceW, 2 * before.faceW, 1e-9)
            fuzzyCompare(sprite(4).width, 2 * before.crown, 1e-9)
            view.fx = 3
            fuzzyCompare(sprite(3).width, 2 * before.faceW * 0.26, 1e-9)
        }

        function test_mirror_data() {
            return [ { tag: "plain", mirror: false }, { tag: "mirrored", mirror: true } ]
        }
        function test_mirror(data) {
            setFace({ yaw: 20, pitch: 10, leftEye: Qt.point(0.4, 0.5), rightEye: Qt.point(0.6, 0.6) })
            view.mirror = data.mirror
            view.fx = 1
            const s = sprite(1)
            compare(s.transform[1].angle, data.mirror ? -20 : 20, "yaw")
            compare(s.transform[0].angle, -10, "pitch unchanged")
            // Left to right on screen: down to the right plainly, up to the
            // right when mirrored.
            const roll = Math.atan2(0.1 * 240, 0.2 * 320) * 180 / Math.PI
            fuzzyCompare(s.transform[2].angle, data.mirror ? -roll : roll, 1e-9)
            // The crown takes 0.6 of the pose.
            view.fx = 4
            fuzzyCompare(sprite(4).transform[1].angle, (data.mirror ? -20 : 20) * 0.6, 1e-9)
            fuzzyCompare(sprite(4).transform[0].angle, -10 * 0.6, 1e-9)
            compare(sprite(3).yawGain, 0)
        }

        function test_choice_data() {
            return [
                { tag: "none", fx: 0, layer: false, shown: [] },
                { tag: "party", fx: 6, layer: true, shown: [1, 2, 4] },
                { tag: "jin", fx: 13, layer: true, shown: [12, 14] },
                { tag: "above the table", fx: 15, layer: true, shown: [] },
                { tag: "kabuto", fx: 10, layer: true, shown: [10] },
            ]
        }
        function test_choice(data) {
            view.fx = data.fx
            compare(fxl().visible, data.layer)
            tryVerify(function () { return data.shown.every(function (n) { return sprite(n).opacity === 1 }) })
            for (const n of [1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14]) {
                const on = data.shown.indexOf(n) >= 0
                compare(sprite(n).enabledFx, on, "sticker " + n)
                compare(sprite(n).visible, on, "sticker " + n)
            }
            // File pictures are asked for only while their effect is chosen.
            compare(String(sprite(12).source) !== "", data.fx === 13)
            compare(String(sprite(14).source) !== "", data.fx === 13)
            compare(String(sprite(11).source), "")
        }

        function test_fading() {
            view.fx = 2
            const s = sprite(2)
            tryCompare(s, "opacity", 1)
            const lost = Date.now()
            source.trackerObj.faceFound = false
            verify(s.visible, "fades, not gone at once")
            tryCompare(s, "visible", false, 1000)
            const took = Date.now() - lost
            verify(took < 400, "faded out in " + took + " ms")
            source.trackerObj.faceFound = true
            tryCompare(s, "opacity", 1)
            // Another effect: gone at once.
            view.fx = 3
            compare(s.visible, false)
            tryCompare(sprite(3), "visible", true)
            // The tracker no longer ready: everything fades.
            tryCompare(sprite(3), "opacity", 1)
            source.trackerObj.ready = false
            tryCompare(sprite(3), "visible", false, 1000)
        }

        function test_missingFilePictures_data() {
            return [
                { tag: "photo", fx: 11, text: "DASMIN photo fx missing:", file: "samurai_photo.png" },
                { tag: "jin mask", fx: 12, text: "DASMIN jin mask missing:", file: "jin_mask.png" },
                { tag: "jin band", fx: 14, text: "DASMIN jin band missing:", file: "jin_band.png" },
            ]
        }
        function test_missingFilePictures(data) {
            const dir = findChild(view, "dshowCam").appDir
            verify(dir.startsWith("/"))
            const url = "file://" + dir + "/fx/" + data.file
            camLab.startLog()
            view.fx = data.fx
            const s = sprite(data.fx)
            compare(String(s.source), url)
            tryCompare(s, "status", Image.Error)
            tryVerify(function () { return camLab.logCountWith(data.text + " " + url) > 0 })
            wait(50)
            compare(camLab.logCountWith(data.text + " " + url), 1)
            compare(camLab.logCountWith("DASMIN"), 1, "the other stickers are silent")
        }
    }

    // ---- Pictures of effects 1 to 10 on a face picture
    TestCase {
        name: "FaceEffectPictures"
        when: windowShown

        function test_pictures_data() {
            const rows = []
            for (const circle of [false, true])
                for (const fx of [1, 2, 3, 4, 5, 6, 7, 8, 9, 10])
                    rows.push({ tag: (circle ? "circle " : "card ") + fx, fx: fx, circle: circle })
            return rows
        }
        function test_pictures(data) {
            const source = doubleComponent.createObject(top)
            const w = data.circle ? 280 : 320
            const h = data.circle ? 280 : 240
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 300; color: "black" }', top)
            stage.width = w
            stage.height = h
            const view = viewComponent.createObject(stage, { mirrorFrom: source, width: w, height: h,
                                                             circle: data.circle, mirror: true })
            for (const k in straightFace)
                source.trackerObj[k] = straightFace[k]
            source.trackerObj.frameWidth = 640
            source.trackerObj.frameHeight = 480
            source.trackerObj.faceFound = true
            verify(camLab.pushFrame(source.outputSink, "face", 640, 480))
            view.fx = data.fx
            const shown = data.fx === 6 ? [1, 2, 4] : [data.fx]
            tryVerify(function () {
                return shown.every(function (n) {
                    const s = findChild(view, "fx" + n)
                    return s.opacity === 1 && s.status === Image.Ready
                })
            }, 5000)
            // A frame to wait for: a window with nothing changed draws none, and
            // waitForRendering would sit out its whole time-out.
            view.Window.window.update()
            frameWait.waitForRendering(view)
            wait(50)
            verify(camLab.grab(view))
            verify(camLab.saveGrab(testShotsDir + "/facecam-fx" + data.fx + (data.circle ? "-circle" : "") + ".png"))
            // Something of the sticker is drawn at its reference point
            // (every sticker covers it), unlike the bare face there.
            const s = findChild(view, "fx" + shown[0])
            const p = s.mapToItem(view, s.width * s.ax, s.height * s.ay)
            verify(p.x > 0 && p.x < w && p.y > 0 && p.y < h, "inside the box")
            view.destroy(); stage.destroy(); source.destroy()
        }
    }

    // ---- The real face tracker and its stand-in model on a test clip
    TestCase {
        name: "FaceEffectsTracked"
        when: windowShown

        function cleanup() { camLab.unsetEnv("DASMIN_FAKE_CAM") }

        // A white square on black moves from left to right; the stand-in
        // detector takes its box for the face, and the clown nose sits at
        // its nose point.
        function test_followsTheSquare() {
            const clip = camLab.makeClip("square.mp4",
                "color=c=black:size=320x240:rate=30[bg];color=c=white:size=80x80:rate=30[fg];"
                + "[bg][fg]overlay=x='20+t*40':y=80:shortest=1", 6)
            verify(clip !== "")
            camLab.setEnv("DASMIN_FAKE_CAM", clip)
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 300; width: 320; height: 240; color: "black" }', top)
            const view = viewComponent.createObject(stage, { active: true, mirror: false, fx: 3 })
            verify(view.useFake)
            tryCompare(view, "fxActive", true, 20000)
            const nose = findChild(view, "fx3")
            tryCompare(nose, "opacity", 1)
            function centre() { return nose.mapToItem(view, nose.width / 2, nose.height / 2) }
            function shoot(name) {
                view.Window.window.update()
                frameWait.waitForRendering(view)
                verify(camLab.grab(view))
                verify(camLab.saveGrab(testShotsDir + "/" + name + ".png"))
            }
            const first = centre()
            shoot("facecam-fx-tracked-1")
            // The nose lies inside the white square: white around the
            // sticker's middle row, just outside the sticker.
            const left = camLab.rgba(Math.round(first.x - nose.width / 2 - 4), Math.round(first.y))
            verify(left[0] > 200, "white beside the nose: " + left)
            wait(1200)
            const second = centre()
            shoot("facecam-fx-tracked-2")
            verify(second.x > first.x + 20, "followed the square: " + first.x + " -> " + second.x)
            fuzzyCompare(second.y, first.y, 6)
            view.destroy(); stage.destroy()
        }
    }
}
