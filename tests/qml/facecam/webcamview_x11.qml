// The facecam view on the test session's desktop: its arithmetic, the keying
// shader on OpenGL, the frame chain and mirrors on pushed frames, a test clip
// and a phone double, and pictures of it in test-shots/. The test cameras'
// cases are in webcamview_cameras_x11.qml.
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 1000
    height: 700

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }
    Component { id: doubleComponent; SourceViewDouble {} }
    Component { id: sinkComponent; SinkHolder {} }

    function makeView(props, parentItem) {
        return viewComponent.createObject(parentItem || top, props || {})
    }
    // The premultiplied pixel at (x, y) of the last grab, as 0..1 values.
    function px(x, y) {
        const v = camLab.rgba(Math.round(x), Math.round(y))
        return { r: v[0] / 255, g: v[1] / 255, b: v[2] / 255, a: v[3] / 255 }
    }

    // ---- Arithmetic of the box
    TestCase {
        name: "WebcamViewNumbers"

        function test_cropRect_data() {
            return [
                { tag: "16:9 in 4:3 cuts the sides", fw: 1280, fh: 720, w: 320, h: 240, r: [0.125, 0, 0.875, 1] },
                { tag: "same aspect", fw: 640, fh: 480, w: 320, h: 240, r: [0, 0, 1, 1] },
                { tag: "upright frame cuts top and bottom", fw: 720, fh: 1280, w: 320, h: 240,
                  r: [0, (1 - 0.421875) / 2, 1, (1 + 0.421875) / 2] },
                { tag: "no frame yet", fw: 0, fh: 0, w: 320, h: 240, r: [0, 0, 1, 1] },
                { tag: "empty box", fw: 1280, fh: 720, w: 0, h: 240, r: [0, 0, 1, 1] },
            ]
        }
        function test_cropRect(data) {
            const view = makeView({ width: data.w, height: data.h })
            const r = view.cropRectFor(data.fw, data.fh)
            fuzzyCompare(r.x, data.r[0], 1e-9)
            fuzzyCompare(r.y, data.r[1], 1e-9)
            fuzzyCompare(r.width, data.r[2], 1e-9)
            fuzzyCompare(r.height, data.r[3], 1e-9)
            view.destroy()
        }

        function test_frameToBox_data() {
            return [
                { tag: "centre, mirror, zoom 2, pan (1, 0)", p: [0.5, 0.5], mirror: true, zoom: 2, pan: [1, 0], out: [0, 120] },
                { tag: "crop corner, plain", p: [0.125, 0], mirror: false, zoom: 1, pan: [0, 0], out: [0, 0] },
                { tag: "crop corner, mirrored", p: [0.125, 0], mirror: true, zoom: 1, pan: [0, 0], out: [320, 0] },
                { tag: "zoom 1 ignores pan", p: [0.5, 0.25], mirror: false, zoom: 1, pan: [1, -1], out: [160, 60] },
                { tag: "zoom 3, pan (0, -1)", p: [0.5, 0.5], mirror: false, zoom: 3, pan: [0, -1], out: [160, 360] },
            ]
        }
        function test_frameToBox(data) {
            const view = makeView({ mirror: data.mirror, zoom: data.zoom, panX: data.pan[0], panY: data.pan[1] })
            const q = view.frameToBox(Qt.point(data.p[0], data.p[1]), 1280, 720)
            fuzzyCompare(q.x, data.out[0], 1e-6)
            fuzzyCompare(q.y, data.out[1], 1e-6)
            view.destroy()
        }

        function test_cornerRadius_data() {
            return [
                { tag: "320x240", w: 320, h: 240, circle: false, r: 22 },
                { tag: "280 circle", w: 280, h: 280, circle: true, r: 140 },
                { tag: "100x50 rounds 4.5 up", w: 100, h: 50, circle: false, r: 5 },
                { tag: "100x50 circle", w: 100, h: 50, circle: true, r: 25 },
            ]
        }
        function test_cornerRadius(data) {
            const view = makeView({ width: data.w, height: data.h, circle: data.circle })
            compare(view.cornerRadius, data.r)
            view.destroy()
        }
    }

    // ---- The keying shader on swatches, drawn over black and over white:
    // over black a pixel is its premultiplied colour, and the two together
    // give its alpha.
    Item {
        id: shaderStage
        x: 0; y: 600; width: 480; height: 100
        property int files: 0
        property alias swatchUrl: swatchImage.source
        property alias maskUrl: maskImage.source
        readonly property bool loaded: swatchImage.status === Image.Ready && maskImage.status === Image.Ready
        property alias effectBlack: onBlack
        property alias effectWhite: onWhite
        Image { id: swatchImage; visible: false; width: 240; height: 40; smooth: false }
        Image { id: maskImage; visible: false; width: 240; height: 40; smooth: false }
        Rectangle { id: blackBack; x: 0; y: 0; width: 240; height: 40; color: "black" }
        Rectangle { id: whiteBack; x: 240; y: 0; width: 240; height: 40; color: "white" }
        component Keyer: ShaderEffect {
            width: 240
            height: 40
            property variant source: swatchImage
            property variant mask: maskImage
            property color keyColor: "#00ff00"
            property vector4d maskRect: Qt.vector4d(0, 0, 1, 1)
            property vector2d pan: Qt.vector2d(0, 0)
            property real tolerance: 0.25
            property real softness: 0.10
            property real mode: 1
            property real mirror: 0
            property real zoom: 1
            property real aiThreshold: 0.5
            fragmentShader: "qrc:/qt/qml/Korvel/res/shaders/facecam.frag.qsb"
        }
        Keyer { id: onBlack; x: 0 }
        Keyer { id: onWhite; x: 240 }
    }

    TestCase {
        name: "FacecamShader"
        when: windowShown

        // Premultiplied colour and alpha of swatch i (40 wide) of six.
        function swatch(i) {
            const b = px(i * 40 + 20, 20)
            const w = px(240 + i * 40 + 20, 20)
            return { r: b.r, g: b.g, b: b.b, a: 1 - (w.r - b.r) }
        }
        function keyWith(props, colours, masks) {
            // Fresh names: the picture cache keeps what a name once showed.
            const n = ++shaderStage.files
            shaderStage.swatchUrl = camLab.writeSwatches("swatches" + n + ".png", colours, 40)
            shaderStage.maskUrl = camLab.writeSwatches("masks" + n + ".png", masks || colours, 40)
            for (const k in props) {
                shaderStage.effectBlack[k] = props[k]
                shaderStage.effectWhite[k] = props[k]
            }
            tryVerify(() => shaderStage.loaded)
            for (let i = 0; i < 3; ++i)
                // A frame to wait for: a window with nothing changed draws none, and
                // waitForRendering would sit out its whole time-out.
                shaderStage.Window.window.update()
                frameWait.waitForRendering(shaderStage)
            wait(50)
            verify(camLab.grab(shaderStage))
            camLab.saveGrab(testShotsDir + "/facecam-keying-swatches.png")
        }

        function test_greenKey() {
            keyWith({ keyColor: "#00ff00", mode: 1, tolerance: 0.25, softness: 0.10 },
                    ["#00ff00", "#ffffff", "#808080", "#ff0000", "#008000", "#0000ff"])
            const green = swatch(0), white = swatch(1), grey = swatch(2), red = swatch(3), half = swatch(4)
            verify(green.a < 0.01, "pure green is cleared: " + JSON.stringify(green))
            for (const s of [white, grey, red])
                verify(s.a > 0.99, "opaque: " + JSON.stringify(s))
            fuzzyCompare(white.r, 1, 0.01)
            fuzzyCompare(grey.g, 128 / 255, 0.01)
            fuzzyCompare(red.r, 1, 0.01); fuzzyCompare(red.g, 0, 0.01)
            // (0, 128, 0): distance 0.2659, alpha about 0.068 and the colour
            // pulled 46.6 % of the way to its grey 0.2947 (0.405 green, 0.137
            // red and blue); without the pull green would be 0.502 and red 0.
            fuzzyCompare(half.a, 0.068, 0.012)
            const g = half.g / half.a, r = half.r / half.a
            verify(g > 0.34 && g < 0.46, "green pulled to grey: " + g)
            verify(r > 0.07 && r < 0.21, "red pulled to grey: " + r)
        }

        function test_blueKey() {
            keyWith({ keyColor: "#0000ff", mode: 1, tolerance: 0.25, softness: 0.10 },
                    ["#0000ff", "#808080", "#00ff00", "#ffffff", "#000000", "#ff0000"])
            verify(swatch(0).a < 0.01, "pure blue is cleared")
            for (const i of [1, 2, 3, 4, 5])
                verify(swatch(i).a > 0.99, "swatch " + i + " stays: " + JSON.stringify(swatch(i)))
            fuzzyCompare(swatch(2).g, 1, 0.01)
        }

        function test_noneDrawsThePicture() {
            keyWith({ mode: 0 }, ["#00ff00", "#0000ff", "#808080", "#ff0000", "#008000", "#ffffff"])
            for (let i = 0; i < 6; ++i)
                verify(swatch(i).a > 0.99, "swatch " + i)
            fuzzyCompare(swatch(0).g, 1, 0.01)
            fuzzyCompare(swatch(4).g, 128 / 255, 0.01)
        }

        // Softness 0.125 around 0.5: 0 at 0.375, one half at 0.5, 1 at 0.625.
        function test_aiMask() {
            keyWith({ mode: 2, softness: 0.125, aiThreshold: 0.5, zoom: 1, mirror: 0 },
                    ["#ffffff", "#ffffff", "#ffffff", "#ffffff", "#ffffff", "#ffffff"],
                    ["#5f5f5f", "#808080", "#9f9f9f", "#000000", "#ffffff", "#707070"])
            verify(swatch(0).a < 0.01, "0.373: " + swatch(0).a)
            fuzzyCompare(swatch(1).a, 0.51, 0.02)
            verify(swatch(2).a > 0.98, "0.624: " + swatch(2).a)
            verify(swatch(3).a < 0.01)
            verify(swatch(4).a > 0.99)
            const mid = swatch(5).a // 0.439: smoothstep of 0.256
            fuzzyCompare(mid, 0.163, 0.02)
        }
    }

    // ---- The view's drawing on pushed frames (a mirror of a source double)
    TestCase {
        name: "WebcamViewDrawing"
        when: windowShown

        property var stage: null
        property var source: null
        property var view: null

        function init() {
            stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 0; width: 320; height: 240; color: "white" }', top)
            source = doubleComponent.createObject(top)
            view = makeView({ mirrorFrom: source }, stage)
        }
        function cleanup() {
            view.destroy(); source.destroy(); stage.destroy()
            view = null; source = null; stage = null
        }
        function settle() {
            view.Window.window.update()
            frameWait.waitForRendering(view)
            wait(50)
            verify(camLab.grab(view))
        }

        function test_softnessAndMode_data() {
            return [
                { tag: "chroma", key: true, ai: false, tol: 0.25, mode: 1, soft: 0.10 },
                { tag: "ai", key: false, ai: true, tol: 0.25, mode: 2, soft: 0.125 },
                { tag: "ai held at 0.02", key: true, ai: true, tol: 0.02, mode: 2, soft: 0.02 },
                { tag: "ai not ready: chroma", key: true, ai: true, tol: 0.25, mode: 1, soft: 0.10, notReady: true },
                { tag: "ai not ready, no key: none", key: false, ai: true, tol: 0.25, mode: 0, soft: 0.10, notReady: true },
                { tag: "nothing", key: false, ai: false, tol: 0.25, mode: 0, soft: 0.10 },
            ]
        }
        function test_softnessAndMode(data) {
            source.segmenterObj.ready = !data.notReady
            view.keyEnabled = data.key
            view.aiEnabled = data.ai
            view.keyTolerance = data.tol
            verify(camLab.pushFrame(source.maskOutSink, "#ffffff", 256, 256))
            const keyed = findChild(view, "keyed")
            tryCompare(keyed, "mode", data.mode)
            fuzzyCompare(keyed.softness, data.soft, 1e-9)
            compare(keyed.fragmentShader.toString() !== "", data.key || data.ai)
            compare(findChild(view, "border").visible, !(data.key || data.ai))
        }

        // Until a mask made since the segmenter became ready has arrived,
        // the picture shows whole; a readiness change waits for a new one.
        function test_aiWaitsForAMask() {
            view.aiEnabled = true
            compare(view.aiActive, false)
            verify(camLab.pushFrame(source.maskOutSink, "#ffffff", 256, 256))
            tryCompare(view, "aiActive", true)
            source.segmenterObj.ready = false
            compare(view.aiActive, false)
            source.segmenterObj.ready = true
            compare(view.aiActive, false, "an old mask keys nothing")
            verify(camLab.pushFrame(source.maskOutSink, "#ffffff", 256, 256))
            tryCompare(view, "aiActive", true)
            view.aiEnabled = false
            view.aiEnabled = true
            compare(view.aiActive, false, "switched on again: waits for a new mask")
        }

        // The mask is looked up where the picture shows each box point: with
        // mirror, zoom 2 and pan (1, 0) the box shows frame x 0.5 .. 0 from
        // left to right; the frame is red left of x 0.25 and black right of
        // it, and the mask is the frame's red, so the right half of the box
        // is opaque red and the left half clear (the white behind).
        function test_aiFollowsMirrorZoomAndPan() {
            view.aiEnabled = true
            view.mirror = true
            view.zoom = 2
            view.panX = 1
            verify(camLab.pushFrame(source.outputSink, "quarter:#ff0000:#000000", 320, 240))
            verify(camLab.pushFrame(source.maskOutSink, "quarter:#ff0000:#000000", 320, 240))
            tryCompare(view, "aiActive", true)
            tryVerify(() => { settle(); return px(300, 120).r > 0.9 && px(20, 120).g > 0.9 }, 3000)
            let wrong = []
            for (let y = 30; y < 210; y += 10) {
                for (let x = 30; x < 290; x += 10) {
                    if (Math.abs(x - 160) < 4)
                        continue
                    const p = px(x, y)
                    const red = p.r > 0.9 && p.g < 0.1 && p.b < 0.1
                    const white = p.r > 0.9 && p.g > 0.9 && p.b > 0.9
                    if ((x > 160 && !red) || (x < 160 && !white))
                        wrong.push([x, y, p.r.toFixed(2), p.g.toFixed(2), p.b.toFixed(2)])
                }
            }
            compare(wrong.length, 0, "pixels off: " + JSON.stringify(wrong.slice(0, 8)))
            camLab.saveGrab(testShotsDir + "/facecam-ai-mirror-zoom-pan.png")
        }

        // Without cutout the picture and its border; frameOpacity 0.5 halves
        // both over black.
        function test_frameOpacityHalvesPictureAndBorder() {
            stage.color = "black"
            verify(camLab.pushFrame(source.outputSink, "#ffffff", 320, 240))
            tryVerify(() => { settle(); return px(160, 120).r > 0.99 }, 3000)
            view.frameOpacity = 0.5
            tryVerify(() => { settle(); return Math.abs(px(160, 120).r - 0.5) < 0.02 }, 3000)
            view.frameOpacity = 1
            // The border: a white 9 % line over a black picture.
            verify(camLab.pushFrame(source.outputSink, "#000000", 320, 240))
            tryVerify(() => { settle(); return px(160, 120).r < 0.01 }, 3000)
            const full = px(160, 0).r
            fuzzyCompare(full, 0.09, 0.02)
            view.frameOpacity = 0.5
            tryVerify(() => { settle(); return Math.abs(px(160, 0).r - full / 2) < 0.015 }, 3000)
        }

        // Texts by state; a test file named in the environment counts as a
        // camera (nothing here lists one).
        function test_placeholderTexts_data() {
            return [
                { tag: "phone", props: { usePhone: true }, status: "opening",
                  text: "Waiting for the phone\nOpen Camera in KORVEL Deck" },
                { tag: "no camera", props: {}, status: "error", text: "No camera found" },
                { tag: "source not live", props: {}, fake: true, status: "opening", text: "Starting camera…" },
                { tag: "source idle", props: {}, fake: true, status: "idle", text: "Starting camera…" },
                { tag: "no video", props: {}, fake: true, status: "error", text: "No video from camera",
                  reason: true },
            ]
        }
        function test_placeholderTexts(data) {
            if (data.fake)
                camLab.setEnv("DASMIN_FAKE_CAM", camLab.tempPath("none.mp4"))
            view.destroy()
            view = makeView({ mirrorFrom: source }, stage)
            camLab.unsetEnv("DASMIN_FAKE_CAM")
            source.status = data.status || "live"
            for (const k in data.props)
                view[k] = data.props[k]
            const text = findChild(view, "placeholderText")
            // With a reason (here the idle Qt camera's), it follows on a line
            // of its own.
            compare(text.text, data.text + (data.reason && view.errorString !== "" ? "\n" + view.errorString : ""))
            verify(text.visible)
            compare(text.color, Theme.textMuted)
            compare(text.font.pixelSize, 13)
            compare(findChild(view, "placeholder").color, Theme.surface)
        }

        function test_liveWithCutoutHidesThePlaceholder() {
            camLab.setEnv("DASMIN_FAKE_CAM", camLab.tempPath("none.mp4"))
            view.destroy()
            view = makeView({ mirrorFrom: source }, stage)
            camLab.unsetEnv("DASMIN_FAKE_CAM")
            source.status = "live"
            view.keyEnabled = true
            compare(findChild(view, "placeholder").visible, false)
            view.keyEnabled = false
            compare(findChild(view, "placeholder").visible, true)
            compare(findChild(view, "placeholderText").visible, false)
        }
    }

    // ---- Frame chain and mirrors on a phone double's pushed frames
    TestCase {
        name: "WebcamViewChain"
        when: windowShown

        function test_chain_data() {
            return [
                { tag: "no effect, no AI", fx: 0, ai: false },
                { tag: "effect", fx: 3, ai: false },
                { tag: "AI", fx: 0, ai: true },
                { tag: "effect and AI", fx: 6, ai: true },
            ]
        }
        // Every frame reaches the output; the tracker's input only with an
        // effect, the segmenter's only with AI.
        function test_chain(data) {
            const phone = sinkComponent.createObject(top)
            const view = makeView({ usePhone: true, phoneSink: phone.sink, phoneState: "live", active: true,
                                    fx: data.fx, aiEnabled: data.ai })
            compare(view.status, "live")
            camLab.countFrames(view.trackerObj.inputSink)
            camLab.countFrames(view.segmenterObj.inputSink)
            camLab.countFrames(view.outputSink)
            for (let i = 0; i < 5; ++i)
                verify(camLab.pushFrame(phone.sink, i % 2 ? "#ff0000" : "#0000ff", 320, 240))
            tryVerify(() => camLab.frameCount(view.outputSink) === 5, 1000, "output")
            compare(camLab.frameCount(view.outputSink), 5)
            compare(camLab.frameCount(view.trackerObj.inputSink), data.fx > 0 ? 5 : 0)
            compare(camLab.frameCount(view.segmenterObj.inputSink), data.ai ? 5 : 0)
            compare(view.trackerObj.enabled, data.fx > 0)
            compare(view.segmenterObj.enabled, data.ai)
            verify(camLab.sameFrame(phone.sink, view.outputSink), "the phone's frame itself")
            view.destroy()
            phone.destroy()
        }

        // A mirror opens nothing, shows the very frames and masks of its
        // source and takes its status; with the source hidden it is idle;
        // without a source it opens the phone itself.
        function test_mirror() {
            const phone = sinkComponent.createObject(top)
            const props = { usePhone: true, phoneSink: phone.sink, phoneState: "live", active: true, fx: 2, aiEnabled: true }
            const ownView = makeView(props)
            props.mirrorFrom = ownView
            const mirror = makeView(props)
            verify(!mirror.own)
            compare(mirror.tracker, ownView.trackerObj)
            compare(mirror.seg, ownView.segmenterObj)
            compare(mirror.trackerObj.enabled, false)
            compare(mirror.segmenterObj.enabled, false)
            compare(findChild(mirror, "camera").active, false)
            compare(findChild(mirror, "dshowCam").active, false)
            compare(mirror.status, "live")
            camLab.countFrames(mirror.trackerObj.inputSink)
            verify(camLab.pushFrame(phone.sink, "#00ff00", 320, 240))
            tryVerify(() => camLab.sameFrame(ownView.outputSink, mirror.outputSink))
            verify(camLab.pushFrame(ownView.maskOutSink, "#808080", 256, 256))
            verify(camLab.sameFrame(ownView.maskOutSink, mirror.maskOutSink))
            compare(camLab.frameCount(mirror.trackerObj.inputSink), 0, "nothing enters the mirror's own chain")

            ownView.phoneState = "connecting"
            compare(mirror.status, "opening")
            ownView.visible = false
            compare(mirror.status, "idle")

            mirror.mirrorFrom = null
            verify(mirror.own)
            compare(mirror.status, "live")
            compare(mirror.trackerObj.enabled, true)
            compare(mirror.segmenterObj.enabled, true)
            camLab.countFrames(mirror.outputSink)
            verify(camLab.pushFrame(phone.sink, "#ff00ff", 320, 240))
            tryVerify(() => camLab.frameCount(mirror.outputSink) === 1, 1000, "own now")
            mirror.destroy()
            ownView.destroy()
            phone.destroy()
        }

        function test_phone_data() {
            return [
                { tag: "connecting", state: "connecting", name: "Pixel", shown: true, status: "opening",
                  text: "Waiting for the phone — open Camera in KORVEL Deck" },
                { tag: "live without a name", state: "live", name: "", shown: true, status: "live", text: "Live · Phone" },
                { tag: "live with a name", state: "live", name: "Pixel 9", shown: true, status: "live", text: "Live · Pixel 9" },
                { tag: "card hidden", state: "live", name: "Pixel", shown: false, status: "idle",
                  text: "Waiting for the phone — open Camera in KORVEL Deck" },
            ]
        }
        function test_phone(data) {
            const phone = sinkComponent.createObject(top)
            const view = makeView({ usePhone: true, phoneSink: phone.sink, phoneState: data.state, phoneName: data.name,
                                    active: true, visible: data.shown })
            compare(view.status, data.status)
            compare(view.statusText, data.text)
            compare(view.noVideo, false)
            compare(findChild(view, "camera").active, false)
            compare(findChild(view, "dshowCam").active, false)
            camLab.countFrames(view.outputSink)
            verify(camLab.pushFrame(phone.sink, "#ffffff", 320, 240))
            wait(20)
            compare(camLab.frameCount(view.outputSink), data.shown ? 1 : 0, "forwarded only while shown")
            view.destroy()
            phone.destroy()
        }

        function test_nothingAnywhere() {
            const view = makeView({ active: true })
            compare(view.hasCamera, false)
            compare(view.status, "error")
            compare(view.noVideo, false)
            compare(view.statusText, "No camera found")
            compare(findChild(view, "placeholderText").text, "No camera found")
            compare(findChild(view, "camera").active, false)
            view.active = false
            compare(view.status, "idle")
            view.destroy()
        }
    }

    // ---- A test clip in place of a camera
    TestCase {
        name: "WebcamViewClip"
        when: windowShown

        function cleanup() { camLab.unsetEnv("DASMIN_FAKE_CAM") }

        function test_clip() {
            const clip = camLab.makeClip("bars.mp4", "smptebars=size=320x240:rate=30", 2)
            verify(clip !== "")
            camLab.setEnv("DASMIN_FAKE_CAM", clip)
            const view = makeView({ active: true })
            verify(view.useFake)
            compare(view.status, "live")
            compare(String(findChild(view, "fakePlayer").source), "file://" + clip)
            camLab.countFrames(view.outputSink)
            tryVerify(() => camLab.frameCount(view.outputSink) > 5, 8000, "frames reach the output")
            // Hidden: idle, but the clip plays on.
            view.visible = false
            compare(view.status, "idle")
            camLab.countFrames(view.outputSink)
            tryVerify(() => camLab.frameCount(view.outputSink) > 5, 5000, "plays on")
            view.destroy()
        }
    }

    // ---- Pictures of the view (test-shots/facecam-*.png)
    TestCase {
        name: "WebcamViewPictures"
        when: windowShown

        function cleanup() { camLab.unsetEnv("DASMIN_FAKE_CAM") }

        function shoot(view, name) {
            view.Window.window.update()
            frameWait.waitForRendering(view)
            wait(50)
            verify(camLab.grab(view))
            verify(camLab.saveGrab(testShotsDir + "/" + name + ".png"))
        }

        function test_circle() {
            const phone = sinkComponent.createObject(top)
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 300; width: 280; height: 280; color: "black" }', top)
            const view = makeView({ width: 280, height: 280, circle: true, usePhone: true, phoneSink: phone.sink,
                                    phoneState: "live", active: true }, stage)
            compare(view.cornerRadius, 140)
            verify(camLab.pushFrame(phone.sink, "bars", 640, 480))
            tryVerify(() => { frameWait.waitForRendering(view); camLab.grab(view); return px(140, 140).a > 0.9 && px(140, 140).r > 0.5 }, 3000)
            const corner = px(20, 20)
            verify(corner.r < 0.05 && corner.g < 0.05 && corner.b < 0.05, "outside the circle")
            shoot(view, "facecam-view-circle")
            stage.destroy(); phone.destroy()
        }

        // A green-screen clip keyed over a checkerboard.
        function test_greenKeyedClip() {
            const clip = camLab.makeClip("greenscreen.mp4",
                "color=c=0x00ff00:size=320x240:rate=30[bg];testsrc=size=140x120:rate=30[fg];[bg][fg]overlay=90:60", 2)
            verify(clip !== "")
            camLab.setEnv("DASMIN_FAKE_CAM", clip)
            const stage = Qt.createQmlObject('import QtQuick; Item { x: 500; y: 300; width: 320; height: 240; Grid { columns: 8; Repeater { model: 48; Rectangle { width: 40; height: 40; color: (index + Math.floor(index / 8)) % 2 ? "#c0c0c0" : "#606060" } } } }', top)
            const view = makeView({ active: true, keyEnabled: true, mirror: false }, stage)
            tryCompare(view, "status", "live", 5000)
            // Where the green was, the checkerboard shows through.
            tryVerify(() => {
                view.Window.window.update()
                frameWait.waitForRendering(view)
                camLab.grab(view)
                const p = px(20, 20)
                return p.g < 0.85 && Math.abs(p.r - p.g) < 0.1
            }, 8000, "green keyed out: " + JSON.stringify(px(20, 20)) + " " + camLab.saveGrab(testShotsDir + "/facecam-view-greenkey-clip.png"))
            shoot(view, "facecam-view-greenkey-clip")
            stage.destroy()
        }

        // AI mode with the stand-in segmenter, whose mask is the picture's
        // red: a frame red on its left half keeps that half (at the right,
        // mirrored) and clears the rest.
        function test_aiWithTheStandInSegmenter() {
            const phone = sinkComponent.createObject(top)
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 300; width: 320; height: 240; color: "white" }', top)
            const view = makeView({ usePhone: true, phoneSink: phone.sink, phoneState: "live", active: true, aiEnabled: true }, stage)
            tryCompare(view.seg, "ready", true, 15000)
            tryVerify(() => {
                camLab.pushFrame(phone.sink, "halves:#ff0000:#000000", 640, 480)
                return view.aiActive
            }, 8000, "a mask arrives")
            tryVerify(() => {
                camLab.pushFrame(phone.sink, "halves:#ff0000:#000000", 640, 480)
                view.Window.window.update()
                frameWait.waitForRendering(view)
                camLab.grab(view)
                const kept = px(260, 120), cleared = px(60, 120)
                return kept.r > 0.9 && kept.g < 0.1 && cleared.g > 0.9
            }, 5000, "the left half of the frame is kept, shown at the right")
            shoot(view, "facecam-view-ai-standin")
            stage.destroy(); phone.destroy()
        }

        function test_placeholders_data() {
            return [
                { tag: "no camera", name: "facecam-view-nocamera", fake: false, text: "No camera found" },
                { tag: "starting", name: "facecam-view-starting", fake: true, text: "Starting camera…" },
            ]
        }
        function test_placeholders(data) {
            if (data.fake)
                camLab.setEnv("DASMIN_FAKE_CAM", camLab.tempPath("missing.mp4"))
            const source = doubleComponent.createObject(top, { status: "opening" })
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 300; width: 320; height: 240; color: "black" }', top)
            const view = makeView({ mirrorFrom: source }, stage)
            compare(findChild(view, "placeholderText").text, data.text)
            shoot(view, data.name)
            // The surface colour in the middle of the box, away from the text.
            const p = px(160, 30)
            fuzzyCompare(p.r, Theme.surface.r, 0.01)
            fuzzyCompare(p.b, Theme.surface.b, 0.01)
            stage.destroy(); source.destroy()
        }
    }
}
