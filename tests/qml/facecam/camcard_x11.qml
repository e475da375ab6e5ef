// The facecam card on the test session's desktop, in the card test host,
// with the controller double ("app") holding the program's own webcam-card
// settings and, where a test sets one, a double of the phone camera: its
// size and shape, the view's bindings in the three modes, the picture mode
// with still and animated pictures and the stall watchdog, and pictures of
// it in test-shots/ (picture mode rounded and round). The card in the
// product's card set is tried by the card pictures' test.
import QtQuick
import QtTest
import Korvel
import "../cards"

Item {
    id: top
    width: 1280
    height: 720

    Component { id: cardComp; CamCard {} }
    Component { id: hostComp; CardHost { content: cardComp } }
    Component { id: sinkComp; SinkHolder {} }
    Component { id: sourceComp; SourceViewDouble {} }
    Component {
        id: phoneComp
        QtObject {
            property QtObject videoSink: null
            property string state: "off"
            property string phone: ""
            property string facing: "back"
            signal changed()
        }
    }

    property var cam: null

    function px(x, y) {
        const v = camLab.rgba(Math.round(x), Math.round(y))
        return { r: v[0] / 255, g: v[1] / 255, b: v[2] / 255, a: v[3] / 255 }
    }

    TestCase {
        id: tc
        name: "CamCard"
        when: windowShown

        property var host: null

        function init() {
            app.reset()
            camLab.removeCamSettings()
            top.cam = camLab.newCamSettings()
            app.cam = top.cam
            host = createTemporaryObject(hostComp, top, { x: 20, y: 20 })
            verify(host.body)
        }
        function cleanup() {
            host = null
            app.cam = null
            app.phoneCam = null
            top.cam.destroy()
            top.cam = null
        }
        function card() { return host.body }
        function view() { return card().view }
        function part(name) { return findChild(card(), name) }
        function withPhone(props) {
            const phone = createTemporaryObject(phoneComp, top, props || {})
            app.phoneCam = phone
            return phone
        }
        function picture(name, spec) {
            const path = camLab.writePicture(name, spec || "halves:#ff0000:#0000ff", 800, 400)
            verify(path !== "", name)
            return path
        }

        function test_defaults() {
            compare(card().implicitWidth, 320)
            compare(card().implicitHeight, 240)
            compare(card().width, 320)
            compare(card().frameRadius, 22)
            compare(view().cornerRadius, 22)
            compare(view().cameraId, "")
            compare(view().mirror, true)
            verify(view().visible)
            verify(view().active, "the host shows it")
            verify(!card().useImage)
            verify(!card().usePhone)
            verify(!part("pictureLayer").visible)
            compare(view().fx, 0)
            compare(view().zoom, 1)
            compare(view().keyTolerance, 0.25)
            host.active = false
            verify(!view().active)
        }

        // Follows the settings at once.
        function test_followsTheSettings() {
            cam.device = "Desk Cam"
            cam.zoom = 2.5
            cam.panX = -0.5
            cam.panY = 1
            cam.keyTolerance = 0.4
            cam.fx = 7
            cam.mirror = false
            compare(view().cameraId, "Desk Cam")
            compare(view().zoom, 2.5)
            compare(view().panX, -0.5)
            compare(view().panY, 1)
            fuzzyCompare(view().keyTolerance, 0.4, 1e-9)
            compare(view().fx, 7)
            compare(view().mirror, false)
        }

        function test_circleInEveryMode_data() {
            return [ { tag: "camera", source: 0 }, { tag: "picture", source: 1 }, { tag: "phone", source: 2 } ]
        }
        function test_circleInEveryMode(data) {
            if (data.source === 1)
                cam.imagePath = picture("round.png")
            if (data.source === 2)
                withPhone({ state: "live" })
            cam.source = data.source
            cam.circle = true
            compare(card().useImage, data.source === 1)
            compare(card().usePhone, data.source === 2)
            compare(card().implicitWidth, 280)
            compare(card().implicitHeight, 280)
            compare(card().frameRadius, 140)
            compare(host.implicitWidth, 280)
            compare(part("stillPicture").sourceSize, Qt.size(560, 560))
            cam.circle = false
            compare(card().implicitWidth, 320)
            compare(card().frameRadius, 22)
            compare(part("stillPicture").sourceSize, Qt.size(640, 480))
        }

        function test_pictureSourceWithoutAPath() {
            cam.source = 1
            verify(!card().useImage)
            verify(view().visible)
            verify(view().active)
            compare(view().usePhone, false)
            verify(!part("pictureLayer").visible)
            compare(String(part("stillPicture").source), "")
            compare(String(part("animatedPicture").source), "")
        }

        function test_pictures_data() {
            return [
                { tag: "PIC.PNG", name: "PIC.PNG", animated: false },
                { tag: "ANIM.GIF", name: "ANIM.GIF", animated: true },
                { tag: "Anim.WebP", name: "Anim.WebP", animated: true },
            ]
        }
        function test_pictures(data) {
            const path = data.animated ? camLab.makeAnimation(data.name, 4, 64, 0) : picture(data.name)
            verify(path !== "")
            cam.imagePath = path
            cam.source = 1
            verify(card().useImage)
            verify(!view().visible)
            verify(!view().active, "the camera is released")
            const still = part("stillPicture"), animated = part("animatedPicture")
            verify(part("pictureLayer").visible)
            verify(part("pictureLayer").layer.enabled)
            verify(part("pictureBorder").visible)
            compare(still.visible, !data.animated)
            compare(animated.visible, data.animated)
            const shown = data.animated ? animated : still
            const other = data.animated ? still : animated
            compare(String(shown.source), String(cam.imageUrl))
            compare(String(other.source), "", "only one picture is loaded")
            compare(shown.fillMode, Image.PreserveAspectCrop)
            tryCompare(shown, "status", Image.Ready, 5000)
            if (data.animated) {
                compare(animated.frameCount, 4)
                verify(animated.playing)
                const frame = animated.currentFrame
                tryVerify(function () { return animated.currentFrame !== frame }, 3000, "plays")
                verify(part("pictureWatchdog").running)
            } else {
                verify(still.mipmap)
                compare(still.sourceSize, Qt.size(640, 480))
                // Decoded to cover 640 x 480 with the picture's 2:1 shape.
                compare(still.implicitHeight, 480)
                compare(still.implicitWidth, 960)
            }
            // Leaving picture mode empties both sources.
            cam.source = 0
            compare(String(still.source), "")
            compare(String(animated.source), "")
            verify(view().visible && view().active)
            verify(!part("pictureLayer").layer.enabled)
        }

        function test_singleFrameGif() {
            cam.imagePath = camLab.makeAnimation("one.gif", 1, 64, 0)
            cam.source = 1
            const animated = part("animatedPicture")
            tryCompare(animated, "status", Image.Ready, 5000)
            verify(animated.visible)
            compare(animated.frameCount, 1)
            verify(!part("pictureWatchdog").running)
            wait(1200)
            compare(animated.lastFrame, -1, "no tick ran")
        }

        // A GIF that plays once: three stuck ticks, the debug line and a
        // restart from frame 0; from the fourth restart on, no line.
        function test_stalledGif() {
            camLab.startLog()
            cam.imagePath = camLab.makeAnimation("once.gif", 3, 64, 1)
            cam.source = 1
            const animated = part("animatedPicture")
            tryCompare(animated, "status", Image.Ready, 5000)
            compare(animated.frameCount, 3)
            verify(part("pictureWatchdog").running)
            tryVerify(function () { return animated.restarts === 1 }, 8000, "restarted by the watchdog")
            compare(camLab.logCountWith("facecam: animated picture stalled (playing="), 1)
            compare(animated.stuckTicks, 0)
            verify(animated.playing, "plays again")
            // Three more restarts by ticks of the card's own: logged while
            // under three, then silent.
            animated.playing = false
            for (let i = 0; i < 9; ++i)
                card().watchdogTick()
            compare(animated.restarts, 4)
            compare(camLab.logCountWith("facecam: animated picture stalled (playing="), 3)
            compare(camLab.logCountWith(" - restarting"), 3)
            verify(animated.playing, "bound to active again")
            host.active = false
            verify(!animated.playing)
            host.active = true
            verify(animated.playing)
        }

        function test_hiddenInPictureMode() {
            cam.imagePath = camLab.makeAnimation("loop.webp", 4, 64, 0)
            cam.source = 1
            const animated = part("animatedPicture")
            tryCompare(animated, "status", Image.Ready, 5000)
            verify(part("pictureWatchdog").running)
            wait(1100)
            const counters = [animated.lastFrame, animated.stuckTicks, animated.restarts]
            host.active = false
            verify(!animated.playing)
            verify(!part("pictureWatchdog").running)
            const frame = animated.currentFrame
            wait(1200)
            compare(animated.currentFrame, frame, "paused")
            compare([animated.lastFrame, animated.stuckTicks, animated.restarts], counters, "counters kept")
            compare(animated.status, Image.Ready, "picture kept")
            compare(String(animated.source), String(cam.imageUrl))
            verify(!view().active)
            host.active = true
            verify(animated.playing)
            verify(part("pictureWatchdog").running)
        }

        function test_phone_data() {
            return [
                { tag: "no phone object", phone: null, usePhone: false },
                { tag: "phone not live", phone: { state: "connecting", phone: "Pixel" }, usePhone: true },
            ]
        }
        function test_phone(data) {
            if (data.phone)
                withPhone(data.phone)
            cam.source = 2
            compare(card().usePhone, data.usePhone)
            compare(view().usePhone, data.usePhone)
            verify(view().active)
            if (data.usePhone) {
                compare(view().phoneState, "connecting")
                compare(view().phoneName, "Pixel")
                compare(view().status, "opening")
                compare(view().statusText, "Waiting for the phone — open Camera in KORVEL Deck")
            } else {
                compare(view().phoneState, "off")
                compare(view().phoneName, "")
                compare(view().phoneSink, null)
            }
            // The phone mode opens no webcam.
            compare(findChild(view(), "camera").active, false)
            compare(findChild(view(), "dshowCam").active, false)
        }

        function test_phoneFacing_data() {
            return [
                { tag: "back", facing: "back", mirror: true, mirrored: false },
                { tag: "front", facing: "front", mirror: true, mirrored: true },
                { tag: "front, mirror off", facing: "front", mirror: false, mirrored: false },
            ]
        }
        function test_phoneFacing(data) {
            const sink = createTemporaryObject(sinkComp, top)
            const phone = withPhone({ state: "live", facing: data.facing, videoSink: sink.sink })
            cam.mirror = data.mirror
            cam.source = 2
            compare(view().mirror, data.mirrored)
            compare(view().phoneSink, sink.sink)
            // The webcam follows the setting whatever the phone faces.
            cam.source = 0
            compare(view().mirror, data.mirror)
        }

        function test_background_data() {
            return [
                { tag: "keep", background: 0, key: false, ai: false, color: "#00ff00" },
                { tag: "green", background: 1, key: true, ai: false, color: "#00ff00" },
                { tag: "blue", background: 2, key: true, ai: false, color: "#0000ff" },
                { tag: "ai", background: 3, key: false, ai: true, color: "#00ff00" },
            ]
        }
        function test_background(data) {
            cam.background = data.background
            compare(view().keyEnabled, data.key)
            compare(view().aiEnabled, data.ai)
            verify(Qt.colorEqual(view().keyColor, data.color), String(view().keyColor))
        }

        // A key or an effect leaves the picture as it is.
        function test_pictureUntouchedBySettings() {
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 400; y: 20; width: 320; height: 240; color: "black" }', top)
            host.parent = stage
            host.x = 0
            host.y = 0
            cam.imagePath = picture("halves.png", "halves:#ff0000:#0000ff")
            cam.source = 1
            tryCompare(part("stillPicture"), "status", Image.Ready, 5000)
            function look() {
                // A frame to wait for: a window with nothing changed draws none, and
                // waitForRendering would sit out its whole time-out.
                stage.Window.window.update()
                frameWait.waitForRendering(stage)
                wait(50)
                verify(camLab.grab(stage))
                return [px(60, 120), px(260, 120)]
            }
            const plain = look()
            verify(plain[0].r > 0.9 && plain[1].b > 0.9, JSON.stringify(plain))
            for (const change of [{ background: 1 }, { background: 2 }, { background: 3 }, { fx: 3 }, { mirror: false }]) {
                for (const k in change)
                    cam[k] = change[k]
                compare(look(), plain, JSON.stringify(change))
            }
            host.parent = top
            stage.destroy()
        }

        function test_mirrorCopyLoadsThePicture() {
            cam.imagePath = picture("shared.png")
            cam.source = 1
            const copy = createTemporaryObject(hostComp, top, { x: 400, y: 300 })
            copy.body.mirrorFrom = card().view
            const still = findChild(copy.body, "stillPicture")
            compare(String(still.source), String(cam.imageUrl))
            tryCompare(still, "status", Image.Ready, 5000)
            verify(!copy.body.view.active)
        }

        // ---- Pictures
        function shot(name) {
            host.Window.window.update()
            frameWait.waitForRendering(host)
            wait(50)
            verify(camLab.grab(host))
            verify(camLab.saveGrab(testShotsDir + "/" + name + ".png"))
        }
        function test_pictureShots_data() {
            return [ { tag: "rounded", circle: false }, { tag: "circle", circle: true } ]
        }
        function test_pictureShots(data) {
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 400; y: 300; width: 320; height: 280; color: "black" }', top)
            host.parent = stage
            host.x = 0
            host.y = 0
            cam.circle = data.circle
            cam.imagePath = picture("shot.png", "halves:#000000:#d04080")
            cam.source = 1
            tryCompare(part("stillPicture"), "status", Image.Ready, 5000)
            shot("camcard-picture-" + data.tag)
            // The 1-pixel border in white at 9 % over the picture's black
            // half, the picture inside it, and nothing outside the shape.
            const edge = data.circle ? px(0, 140) : px(80, 0)
            fuzzyCompare(edge.r, 0.09, 0.03)
            compare(data.circle ? px(10, 140).r : px(80, 10).r, 0)
            const pink = px(data.circle ? 200 : 240, data.circle ? 140 : 120)
            verify(pink.r > 0.7 && pink.b > 0.4, JSON.stringify(pink))
            // The black stage behind the corner where the picture is pink.
            const corner = px((data.circle ? 280 : 320) - 2, 1)
            verify(corner.r < 0.05, "corner outside the shape: " + JSON.stringify(corner))
            host.parent = top
            stage.destroy()
        }
    }
}
