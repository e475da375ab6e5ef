// The Output window and the capture window on the test session's X server
// (OpenGL on llvmpipe), with the controller double and pictures of chosen
// sizes from the capture double behind their game views ("gameFeed").
import QtQuick
import QtQuick.Window
import QtTest
import Korvel

TestCase {
    id: tc
    name: "OutputWindow"
    when: windowShown

    // The overlay window as the Output windows see it: its size is the
    // game's client area in logical pixels.
    Window {
        id: overlayDouble
        width: 1280
        height: 720
        visible: false
        property var cardContents: ({})
        property Item camView: null
    }

    // A card content of 200 x 100 design pixels.
    Component {
        id: testCard
        Rectangle {
            property bool active: false
            implicitWidth: 200
            implicitHeight: 100
            color: "#ff00ff"
        }
    }

    Component {
        id: linkDouble
        QtObject {
            property bool active: true
        }
    }

    Component { id: outputComp; OutputWindow { overlay: overlayDouble } }
    Component { id: captureComp; OutputWindow { overlay: overlayDouble; exportMode: true } }

    function init() {
        app.reset()
        app.attached = true
        app.attachedId = "5a00001"
        app.attachedTitle = "Test game"
        overlayDouble.width = 1280
        overlayDouble.height = 720
        overlayDouble.cardContents = {}
    }

    function cleanup() {
        // The windows of a test are gone with it, and their captures.
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
    }

    function makeOutput() {
        const w = createTemporaryObject(outputComp, tc)
        verify(w, "the Output window did not load")
        return w
    }

    function makeCapture() {
        const w = createTemporaryObject(captureComp, tc)
        verify(w, "the capture window did not load")
        return w
    }

    // An item of the window's scene by object name (layer effects included,
    // which are not children of the item they draw).
    function find(root, name) {
        if (!root)
            return null
        if (root.objectName === name)
            return root
        const kids = root.children || []
        for (let i = 0; i < kids.length; ++i) {
            const hit = find(kids[i], name)
            if (hit)
                return hit
        }
        return null
    }
    function part(w, name) {
        const hit = find(w.contentItem, name)
        verify(hit, name + " not found")
        return hit
    }

    // Shows the window and gives its game view a first picture of w x h.
    function showWithPicture(win, w, h) {
        win.show()
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(win.contentItem))
        tryVerify(function () { return gameFeed.running() > 0 }, 5000)
        feed(win, w, h)
    }
    function feed(win, w, h) {
        const view = part(win, "gameView")
        gameFeed.picture(w, h)
        tryVerify(function () { return view.sourceSize.width === w && view.sourceSize.height === h }, 5000)
        tryVerify(function () { return view.contentRect.width > 0 }, 5000)
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    // The crop in use, as the capture path takes it from the crop's request.
    function setCrop(x, y, w, h) {
        app.crop.savedRect = Qt.rect(x, y, w, h)
        app.crop.enabled = true
        app.capture.follow()
    }

    function test_titlesAndRegistration() {
        const out = makeOutput()
        const cap = makeCapture()
        compare(out.title, "KORVEL — Test game")
        compare(cap.title, "KORVEL capture")
        app.attached = false
        compare(out.title, "KORVEL")
        compare(cap.title, "KORVEL capture")
        app.attached = true
        app.attachedTitle = "Another <b>game</b>"
        compare(out.title, "KORVEL — Another <b>game</b>")
        // Each registers once, with its own call; neither shows itself.
        compare(app.registeredOutputs.length, 1)
        verify(app.registeredOutputs[0] === out)
        compare(app.registeredExports.length, 1)
        verify(app.registeredExports[0] === cap)
        verify(!out.visible)
        verify(!cap.visible)
    }

    function test_windowAttributes() {
        const out = makeOutput()
        const cap = makeCapture()
        compare(out.flags, Qt.Window)
        const want = Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus | Qt.WindowTransparentForInput
                   | Qt.X11BypassWindowManagerHint
        compare(cap.flags, want)
        compare(out.width, 1280)
        compare(out.height, 720)
        compare(cap.width, 1280)
        compare(cap.height, 720)
        compare(out.minimumWidth, 320)
        compare(out.minimumHeight, 180)
        // The capture path may plan a picture of 16 pixels a side.
        cap.width = 16
        cap.height = 16
        compare(cap.width, 16)
        compare(cap.height, 16)
        verify(Qt.colorEqual(out.color, "black"))
        verify(Qt.colorEqual(cap.color, "black"))
    }

    function test_firstShowSizing() {
        overlayDouble.width = 2560
        overlayDouble.height = 1440
        const out = makeOutput()
        const cap = makeCapture()
        out.show()
        // The window learns of its showing on a later turn of the event loop.
        tryVerify(function () { return out.sized }, 5000)
        const availW = Screen.desktopAvailableWidth
        const availH = Screen.desktopAvailableHeight
        const wantW = Math.min(2560, 0.9 * availW)
        const wantH = Math.min(1440, 0.9 * availH)
        tryVerify(function () { return Math.abs(out.width - wantW) <= 1 && Math.abs(out.height - wantH) <= 1 }, 5000,
                  out.width + "x" + out.height + " for " + availW + "x" + availH)
        // On the Part's desktop of 1920 x 1040 available: 1728 x 936.
        if (availW === 1920)
            compare(out.width, 1728)
        // A size the user gave stays on later shows (given once the window
        // manager has settled the first one).
        wait(500)
        out.width = 900
        out.height = 500
        tryVerify(function () { return out.width === 900 && out.height === 500 }, 5000)
        wait(500)
        compare(out.width, 900)
        out.hide()
        out.show()
        wait(200)
        compare(out.width, 900)
        compare(out.height, 500)
        out.hide()
        // The capture window is never sized by the rule.
        cap.show()
        wait(200)
        compare(cap.width, 1280)
        compare(cap.height, 720)
        verify(!cap.sized)
        cap.hide()
    }

    function test_firstShowWaitsForAPlacedGame() {
        overlayDouble.width = 160
        overlayDouble.height = 90
        const out = makeOutput()
        out.show()
        tryVerify(function () { return out.visible }, 5000)
        wait(200)
        verify(!out.sized)
        compare(out.width, 1280)
        compare(out.height, 720)
        out.hide()
        overlayDouble.width = 1000
        overlayDouble.height = 600
        out.show()
        tryVerify(function () { return out.sized }, 5000)
        tryVerify(function () { return out.width === 1000 && out.height === 600 }, 5000, out.width + "x" + out.height)
        out.hide()
    }

    function test_cropAndSourceSize() {
        const out = makeOutput()
        const cap = makeCapture()
        // Before the first frame.
        compare(cap.srcPx, Qt.size(1, 1))
        compare(cap.cropRect, Qt.rect(0, 0, 1, 1))
        verify(!cap.cropped)
        // A hair below the whole game counts as none.
        setCrop(0, 0, 0.99995, 1)
        compare(cap.cropRect.width, 0.99995)
        verify(!cap.cropped)
        setCrop(0.25, 0.1, 0.5, 0.8)
        verify(cap.cropped)
        compare(cap.cropRect, Qt.rect(0.25, 0.1, 0.5, 0.8))
        // The Output window shows the crop only while it is to use it.
        verify(out.cropped)
        app.crop.output = false
        verify(!out.cropped)
        compare(out.cropRect, Qt.rect(0, 0, 1, 1))
        verify(cap.cropped)
        // Without the capture path there is no crop anywhere.
        app.capture = null
        verify(!cap.cropped)
        verify(!out.cropped)
        app.capture = app.captureDouble
        app.crop = null
        verify(!out.cropped)
        verify(cap.cropped)

        showWithPicture(cap, 640, 360)
        compare(cap.srcPx, Qt.size(320, 288))
        compare(part(cap, "gameView").sourceRect, Qt.rect(0.25, 0.1, 0.5, 0.8))
        cap.hide()
    }

    // Which windows capture: each only while it is shown, on the attached
    // game's window.
    function test_capturesOnlyWhileShown() {
        const out = makeOutput()
        const cap = makeCapture()
        wait(50)
        compare(gameFeed.running(), 0)
        out.show()
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        compare(gameFeed.targets(), ["5a00001"])
        cap.show()
        tryVerify(function () { return gameFeed.running() === 2 }, 5000)
        out.hide()
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        cap.hide()
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
    }

    function test_resampleTable_data() {
        return [
            { tag: "720p game, 1080p file", game: [1280, 720], win: [1920, 1080], resample: true, up: true, sharp: 0.5 },
            { tag: "1440p game, 1080p file", game: [2560, 1440], win: [1920, 1080], resample: true, up: false, sharp: 0 },
            { tag: "equal", game: [1280, 720], win: [1280, 720], resample: false, up: false, sharp: 0 },
            { tag: "within 2 px", game: [1918, 1078], win: [1920, 1080], resample: false, up: false, sharp: 0 },
            { tag: "3 px wider", game: [1277, 718], win: [1280, 720], resample: true, up: true, sharp: 0.5 },
            { tag: "16 px source", game: [16, 9], win: [1280, 720], resample: false, up: false, sharp: 0 },
            { tag: "18 px source", game: [18, 10], win: [1280, 720], resample: true, up: true, sharp: 0.5 },
        ]
    }
    function test_resampleTable(data) {
        const cap = makeCapture()
        cap.width = data.win[0]
        cap.height = data.win[1]
        showWithPicture(cap, data.game[0], data.game[1])
        const layer = part(cap, "gameLayer")
        compare(layer.resample, data.resample)
        compare(layer.upscaling, data.up)
        compare(part(cap, "upscaleEffect").sharpness, data.sharp)
        compare(part(cap, "upscaleEffect").srcSize, Qt.size(data.game[0], data.game[1]))
        cap.hide()
    }

    // The Output window draws the game straight, whatever the sizes.
    function test_outputWindowNeverResamples() {
        const out = makeOutput()
        out.sized = true
        out.width = 1920
        out.height = 1080
        showWithPicture(out, 1280, 720)
        const layer = part(out, "gameLayer")
        verify(!layer.resample)
        verify(!layer.layer.enabled)
        compare(find(out.contentItem, "upscaleEffect"), null)
        out.hide()
    }

    function test_upscaleLineOnceAndOnlyInTheCaptureWindow() {
        const out = makeOutput()
        const cap = makeCapture()
        cap.width = 1920
        cap.height = 1080
        out.sized = true
        out.width = 1920
        out.height = 1080
        testLog.start()
        showWithPicture(cap, 1280, 720)
        out.show()
        tryVerify(function () { return gameFeed.running() === 2 }, 5000)
        feed(out, 1280, 720)
        feed(cap, 1280, 720)
        testLog.stop()
        const lines = testLog.lines().filter(function (l) { return l.indexOf("KORVEL capture: game") >= 0 })
        compare(lines, ["KORVEL capture: game 1280x720 drawn at 1920 px wide · upscale true"])
        out.hide()
        cap.hide()
    }

    // The layer and its effect stay the same objects while the game's size
    // passes the capture size and back; only the effect's values change.
    function test_layerAndEffectStayWhileTheSizeChanges() {
        const cap = makeCapture()
        cap.width = 640
        cap.height = 360
        showWithPicture(cap, 320, 180)
        const layer = part(cap, "gameLayer")
        const effect = part(cap, "upscaleEffect")
        verify(layer.layer.enabled)
        compare(effect.sharpness, 0.5)
        const sizes = [[480, 270], [640, 360], [1280, 720], [640, 360], [320, 180]]
        const sharp = [0.5, 0, 0, 0, 0.5]
        for (let i = 0; i < sizes.length; ++i) {
            feed(cap, sizes[i][0], sizes[i][1])
            verify(layer.layer.enabled)
            verify(part(cap, "upscaleEffect") === effect, "the effect was replaced at " + sizes[i])
            compare(effect.sharpness, sharp[i])
            compare(effect.srcSize, Qt.size(sizes[i][0], sizes[i][1]))
        }
        cap.hide()
    }

    // The upscale shader on OpenGL against the reference arithmetic.
    function test_upscaleShader_data() {
        return [
            { tag: "enlarged 2x", game: [160, 90], win: [320, 180], sharp: 0.5, level: 0, tol: 2 },
            { tag: "kept", game: [320, 180], win: [320, 180], sharp: 0, level: 0, tol: 0 },
            { tag: "halved", game: [640, 360], win: [320, 180], sharp: 0, level: 1, tol: 2 },
        ]
    }
    function test_upscaleShader(data) {
        const cap = makeCapture()
        cap.width = data.win[0]
        cap.height = data.win[1]
        showWithPicture(cap, data.game[0], data.game[1])
        compare(part(cap, "upscaleEffect").sharpness, data.sharp)
        const r = gameFeed.compareUpscale(cap, data.sharp, data.level, "output-upscale-" + data.game[0])
        compare(r.width, data.win[0])
        compare(r.height, data.win[1])
        verify(r.diff <= data.tol, "differs by " + r.diff + "/255 at " + r.x + "," + r.y)
        cap.hide()
    }

    function test_referenceFormulas() {
        const half = gameFeed.catmullRomWeights(0.5)
        const quarter = gameFeed.catmullRomWeights(0.25)
        const wantHalf = [-0.0625, 0.5625, 0.5625, -0.0625]
        const wantQuarter = [-0.0703125, 0.8671875, 0.2265625, -0.0234375]
        for (let i = 0; i < 4; ++i) {
            fuzzyCompare(half[i], wantHalf[i], 1e-12)
            fuzzyCompare(quarter[i], wantQuarter[i], 1e-12)
        }
        fuzzyCompare(gameFeed.toneMap(0.5, 1), 0.7354, 0.00005)
        fuzzyCompare(gameFeed.toneMap(0.95, 1), 0.9777, 0.00005)
        fuzzyCompare(gameFeed.toneMap(1.0, 1), 0.9889, 0.00005)
        verify(gameFeed.toneMap(3.0, 1) >= 0.9994)
    }

    // The tone map on half-float game pictures, in both windows.
    function test_toneMap_data() {
        return [
            { tag: "0.5", value: 0.5, white: 0, want: 0.7354 },
            { tag: "0.95", value: 0.95, white: 0, want: 0.9777 },
            { tag: "1.0", value: 1.0, white: 0, want: 0.9889 },
            { tag: "3.0", value: 3.0, white: 0, atLeast: 0.9994 },
            { tag: "3.0 at 240 nits", value: 3.0, white: 240, want: 0.9889 },
            { tag: "0.5 at 240 nits", value: 0.5, white: 240, want: gameFeed.toneMap(0.5, 1 / 3) },
        ]
    }
    function test_toneMap(data) {
        const out = makeOutput()
        const cap = makeCapture()
        out.sized = true
        out.width = 320
        out.height = 180
        cap.width = 320
        cap.height = 180
        out.show()
        cap.show()
        tryVerify(function () { return gameFeed.running() === 2 }, 5000)
        gameFeed.hdr(320, 180, data.value, data.white)
        for (const w of [out, cap]) {
            const view = part(w, "gameView")
            tryVerify(function () { return view.hdr && view.sourceSize.width === 320 }, 5000)
            compare(view.sdrWhite, data.white)
            const fx = part(w, "tonemapEffect")
            fuzzyCompare(fx.sdrScale, data.white > 0 ? 80 / data.white : 1, 1e-9)
            let c = null
            const good = function () {
                c = gameFeed.pixel(w, 160, 90)
                const r = c.r * 255
                const grey = Math.abs(c.g - c.r) < 0.005 && Math.abs(c.b - c.r) < 0.005
                if (data.atLeast !== undefined)
                    return grey && r >= data.atLeast * 255 - 1
                return grey && Math.abs(r - data.want * 255) <= 1
            }
            tryVerify(good, 5000, w.title + ": " + (c ? c.r * 255 + "," + c.g * 255 + "," + c.b * 255 : "-")
                      + " for " + (data.want !== undefined ? data.want : data.atLeast) * 255)
        }
        out.hide()
        cap.hide()
    }

    // Back to SDR: the game view's tone-map layer goes, the capture
    // window's outer layer and effect stay.
    function test_hdrToSdr() {
        const cap = makeCapture()
        cap.width = 320
        cap.height = 180
        cap.show()
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        const view = part(cap, "gameView")
        const effect = part(cap, "upscaleEffect")
        gameFeed.hdr(320, 180, 0.5, 0)
        tryVerify(function () { return view.hdr }, 5000)
        verify(view.layer.enabled)
        feed(cap, 320, 180)
        tryVerify(function () { return !view.hdr }, 5000)
        verify(!view.layer.enabled)
        verify(part(cap, "gameLayer").layer.enabled)
        verify(part(cap, "upscaleEffect") === effect)
        cap.hide()
    }

    // The card stage: the overlay's logical coordinates scaled onto the
    // picture, the cards on the whole game or inside the crop, the
    // crosshair on the game's centre.
    function test_stage_data() {
        return [
            { tag: "no crop", crop: [0, 0, 1, 1], inside: true, inCrop: false },
            { tag: "crop, cards inside", crop: [0.25, 0.25, 0.5, 0.5], inside: true, inCrop: true },
            { tag: "crop, cards on the game", crop: [0.25, 0.25, 0.5, 0.5], inside: false, inCrop: false },
            { tag: "crop leaving out the centre", crop: [0, 0, 0.4, 0.4], inside: false, inCrop: false },
        ]
    }
    function test_stage(data) {
        app.seedOverlayValues({ crosshair_on: true })
        app.crop.cardsInside = data.inside
        setCrop(data.crop[0], data.crop[1], data.crop[2], data.crop[3])
        const cap = makeCapture()
        const gw = Math.round(1280 * data.crop[2])
        const gh = Math.round(720 * data.crop[3])
        cap.width = gw
        cap.height = gh
        showWithPicture(cap, gw, gh)
        const stage = part(cap, "stage")
        const box = part(cap, "gameBox")
        const cards = part(cap, "outputCards")
        const cross = part(cap, "outputCrosshair")
        verify(stage.visible)
        compare(stage.width, 1280 * data.crop[2])
        compare(stage.height, 720 * data.crop[3])
        fuzzyCompare(stage.scale, 1, 1e-9)
        compare(stage.clip, data.crop[2] < 1)
        compare(box.x, -data.crop[0] * 1280)
        compare(box.y, -data.crop[1] * 720)
        compare(box.width, 1280)
        compare(box.height, 720)
        compare(cards.inCrop, data.inCrop)
        if (data.inCrop) {
            compare(Qt.rect(cards.x, cards.y, cards.width, cards.height), Qt.rect(0, 0, stage.width, stage.height))
        } else {
            compare(Qt.rect(cards.x, cards.y, cards.width, cards.height), Qt.rect(box.x, box.y, box.width, box.height))
        }
        compare(cards.interactive, false)
        verify(cards.gameArea === box)
        compare(cards.baseScale, 1)
        verify(cross.visible)
        fuzzyCompare(cross.x + cross.width / 2, box.x + 640, 1e-9)
        fuzzyCompare(cross.y + cross.height / 2, box.y + 360, 1e-9)
        cap.hide()
    }

    // The stage follows the window's picture: scaled by the drawn width,
    // letterboxed in the window's black.
    function test_stageScalesOntoThePicture() {
        overlayDouble.cardContents = { clock: testCard }
        const out = makeOutput()
        out.sized = true
        out.width = 640
        out.height = 480
        showWithPicture(out, 1280, 720)
        const view = part(out, "gameView")
        const stage = part(out, "stage")
        compare(view.contentRect, Qt.rect(0, 60, 640, 360))
        compare(stage.x, 0)
        compare(stage.y, 60)
        fuzzyCompare(stage.scale, 0.5, 1e-9)
        compare(part(out, "outputCards").baseScale, 1)
        // The clock card (top right, 0.8 of its size) lands where it does on
        // a game of 1280 x 720, halved.
        const clock = part(out, "outputCards").cardList.filter(function (r) { return r.card.cardId === "clock" })[0].card
        verify(clock.visible)
        const onWindow = clock.mapToItem(out.contentItem, 0, 0, clock.width, clock.height)
        fuzzyCompare(onWindow.width, 0.5 * 160, 0.51)
        fuzzyCompare(onWindow.x + onWindow.width, 0.5 * (1280 - 16), 0.51)
        fuzzyCompare(onWindow.y, 60 + 0.5 * 16, 0.51)
        // The picture: black bands, the game and the card.
        verify(Qt.colorEqual(gameFeed.pixel(out, 320, 30), "black"))
        verify(Qt.colorEqual(gameFeed.pixel(out, Math.round(onWindow.x + 10), Math.round(onWindow.y + 10)), "#ff00ff"))
        gameFeed.saveGrab(out, "output-window-cards")
        out.hide()
    }

    function test_baseScaleFollowsTheGameHeight() {
        overlayDouble.height = 300
        const cap = makeCapture()
        compare(part(cap, "outputCards").baseScale, 0.5)
        overlayDouble.height = 1440
        compare(part(cap, "outputCards").baseScale, 2)
    }

    // With the Link on and the cards private, the capture window carries no
    // cards and no crosshair; the Output window still does.
    function test_privateCards_data() {
        return [
            { tag: "no Link", link: false, active: false, share: false, capture: true },
            { tag: "Link off", link: true, active: false, share: false, capture: true },
            { tag: "Link on, cards shared", link: true, active: true, share: true, capture: true },
            { tag: "Link on, cards private", link: true, active: true, share: false, capture: false },
        ]
    }
    function test_privateCards(data) {
        if (data.link) {
            const link = createTemporaryObject(linkDouble, tc)
            link.active = data.active
            app.link = link
        }
        app.linkShareCards = data.share
        const out = makeOutput()
        const cap = makeCapture()
        out.sized = true
        out.width = 320
        out.height = 180
        cap.width = 320
        cap.height = 180
        out.show()
        cap.show()
        tryVerify(function () { return gameFeed.running() === 2 }, 5000)
        gameFeed.picture(320, 180)
        tryVerify(function () { return part(out, "gameView").contentRect.width > 0 }, 5000)
        tryVerify(function () { return part(cap, "gameView").contentRect.width > 0 }, 5000)
        verify(part(out, "stage").visible)
        compare(part(cap, "stage").visible, data.capture)
        out.hide()
        cap.hide()
    }

    function test_pointer_data() {
        return [
            { tag: "no Link", link: false, active: false, friends: true, output: true, wantCap: false, wantOut: true },
            { tag: "Link off", link: true, active: false, friends: true, output: false, wantCap: false, wantOut: false },
            { tag: "Link on, pointer shown", link: true, active: true, friends: true, output: true, wantCap: true, wantOut: true },
            { tag: "Link on, pointer hidden", link: true, active: true, friends: false, output: true, wantCap: false, wantOut: true },
        ]
    }
    function test_pointer(data) {
        if (data.link) {
            const link = createTemporaryObject(linkDouble, tc)
            link.active = data.active
            app.link = link
        }
        app.linkShowCursor = data.friends
        app.outputShowCursor = data.output
        const out = makeOutput()
        const cap = makeCapture()
        compare(part(cap, "gameView").captureCursor, data.wantCap)
        compare(part(out, "gameView").captureCursor, data.wantOut)
    }

    // The status column: only in the Output window, only without a picture.
    function test_status() {
        app.attached = false
        app.attachedId = ""
        const out = makeOutput()
        const cap = makeCapture()
        const status = part(out, "status")
        verify(status.visible)
        compare(part(out, "statusLabel").text, "Attach to a game first (tray menu › Attach to game…)")
        compare(part(out, "statusLabel").textFormat, Text.PlainText)
        verify(Qt.colorEqual(part(out, "statusLabel").color, Theme.textMuted))
        verify(!part(cap, "status").visible)
        out.sized = true
        out.width = 640
        out.height = 360
        out.show()
        out.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(out.contentItem))
        gameFeed.saveGrab(out, "output-window-no-game")
        // The logo at 64 x 64 above the label, on black.
        verify(Qt.colorEqual(gameFeed.pixel(out, 10, 10), "black"))

        app.attachedId = "5a00001"
        app.attached = true
        cap.show()
        tryVerify(function () { return gameFeed.running() === 2 }, 5000)
        // A game without a picture yet: the game view's own text.
        tryVerify(function () { return part(out, "gameView").status !== "" })
        verify(status.visible)
        compare(part(out, "statusLabel").text, part(out, "gameView").status)
        verify(!part(out, "stage").visible)
        verify(!part(cap, "status").visible)
        gameFeed.picture(640, 360)
        tryVerify(function () { return !status.visible }, 5000)
        verify(part(out, "stage").visible)
        verify(!part(cap, "status").visible)
        out.hide()
        cap.hide()
    }

    // "capture game fps" lines: the capture window only, while recording.
    function test_fpsLines() {
        const out = makeOutput()
        const cap = makeCapture()
        out.sized = true
        out.width = 320
        out.height = 180
        cap.width = 320
        cap.height = 180
        out.show()
        cap.show()
        tryVerify(function () { return gameFeed.running() === 2 }, 5000)
        testLog.start()
        const capView = part(cap, "gameView")
        const outView = part(out, "gameView")
        function fpsLines() {
            return testLog.lines().filter(function (l) { return l.indexOf("capture game fps:") >= 0 })
        }
        // Not recording: the counts change, nothing is written.
        gameFeed.picture(320, 180)
        tryVerify(function () { return capView.fps > 0 && outView.fps > 0 }, 5000)
        compare(fpsLines(), [])
        app.capture.recording = true
        // A second with more frames gives another count.
        const before = capView.fps
        for (let i = 0; i < 15; ++i) {
            gameFeed.picture(320, 180)
            wait(20)
        }
        tryVerify(function () { return capView.fps !== before }, 5000)
        const seen = capView.fps
        testLog.stop()
        verify(fpsLines().indexOf("capture game fps: " + seen) >= 0, JSON.stringify(fpsLines()))
        out.hide()
        cap.hide()
    }
}
