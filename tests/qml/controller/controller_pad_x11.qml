import QtQuick
import QtTest
import Korvel
import KorvelTest
import ".."
import "../cards"

// The controller card on the real controller's gamepad reader, fed by an
// SDL3 virtual controller, drawn by the X server's OpenGL path: pressed
// buttons, a moved stick, the vibration test's shake, nothing connected,
// every button held at two widths and the card in the product's card set
// on a 1080p game. Pictures go to the build folder's test-shots/.
TestCase {
    id: testCase
    name: "ControllerCardPad"
    when: windowShown
    width: 1920
    height: 1080
    visible: true

    Component { id: hostComp; CardHost { content: cardC } }
    Component { id: cardC; ControllerCard {} }
    Component { id: padComp; VirtualPad {} }
    Component { id: setComp; OverlayCards { width: 1920; height: 1080; baseScale: 1.5 } }
    Component { id: backdropC; Rectangle { color: "#3a5a78" } }

    // SDL's gamepad numbering.
    readonly property int south: 0
    readonly property int east: 1

    // The cards of the test before are gone: nobody uses the reader. These
    // are the flat picture's tests (the 3D controller has its own).
    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.gamepad.view3d = false
        tryVerify(function () { return !app.gamepad.enabled })
    }

    function plug() {
        const pad = createTemporaryObject(padComp, testCase)
        verify(pad.plug("KORVEL card pad"), pad.error)
        return pad
    }
    // A card in a host on a backdrop; the host's scale is the frame's.
    function show(scale, width) {
        const back = createTemporaryObject(backdropC, testCase, { x: 0, y: 0 })
        const host = createTemporaryObject(hostComp, back, { displayScale: scale || 1, x: 20, y: 20 })
        verify(host.body)
        if (width)
            host.body.width = width
        back.width = Math.ceil(host.body.width * host.displayScale) + 40
        back.height = Math.ceil(host.body.height * host.displayScale) + 40
        return { back: back, host: host, card: host.body }
    }
    function save(item, name) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        frameWait.waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }
    TestShots { id: shots }

    function test_nothingConnected() {
        const v = show()
        verify(app.gamepad.enabled)
        verify(!app.gamepad.connected)
        compare(v.card.controller, null)
        verify(Math.abs(v.card.opacity - 0.315) < 1e-6)
        verify(v.card.visible)
        save(v.back, "card-pad-none")
    }

    function test_crossAndCircle() {
        const pad = plug()
        const v = show()
        tryVerify(function () { return app.gamepad.connected })
        compare(v.card.opacity, 0.9)
        pad.setButton(south, true)
        pad.setButton(east, true)
        tryCompare(v.card, "buttons", 0x3)
        verify(findChild(v.card, "layer:B0").visible)
        verify(findChild(v.card, "layer:B1").visible)
        verify(!findChild(v.card, "layer:B2").visible)
        save(v.back, "card-pad-cross-circle")
        pad.unplug()
        tryVerify(function () { return !app.gamepad.connected })
        compare(v.card.buttons, 0)
        verify(Math.abs(v.card.opacity - 0.315) < 1e-6)
    }

    function test_leftStick() {
        const pad = plug()
        const v = show()
        tryVerify(function () { return app.gamepad.connected })
        const cap = findChild(v.card, "cap:left")
        const before = grabImage(v.back)
        pad.setAxis(0, 32767)
        pad.setAxis(1, -32768)
        tryVerify(function () { return Math.abs(cap.x - 4.22) < 0.01 })
        verify(Math.abs(cap.y + 4.22) < 0.01)
        compare(findChild(v.card, "cap:right").x, 0)
        v.back.Window.window.update()
        frameWait.waitForRendering(v.back)
        verify(!grabImage(v.back).equals(before))
        save(v.back, "card-pad-left-stick")
    }

    function test_rumbleShakes() {
        const pad = plug()
        const v = show(2)
        tryVerify(function () { return app.gamepad.connected && app.gamepad.canRumble })
        v.back.Window.window.update()
        frameWait.waitForRendering(v.back)
        const still = grabImage(v.back)
        const shaker = findChild(v.card, "shaker")
        app.gamepad.testRumble("heavy")
        verify(app.gamepad.rumbleLow > 0.9)
        verify(shaker.running)
        verify(pad.rumbleCalls > 0)
        // Grabs a few frames apart differ by the sway.
        tryVerify(function () { return v.card.shakeX !== 0 })
        const seen = []
        for (let i = 0; i < 4; ++i) {
            v.back.Window.window.update()
            frameWait.waitForRendering(v.back)
            seen.push({ x: v.card.shakeX, y: v.card.shakeY, image: grabImage(v.back) })
            if (i === 1)
                save(v.back, "card-pad-shaking")
            wait(30)
        }
        let differs = false
        for (let i = 1; i < seen.length; ++i) {
            if (!seen[i].image.equals(seen[0].image) && (seen[i].x !== seen[0].x || seen[i].y !== seen[0].y))
                differs = true
        }
        verify(differs)
        verify(seen.some(function (s) { return !s.image.equals(still) }))
        // The test ends after a second: still again.
        tryVerify(function () { return app.gamepad.rumblePattern === "" }, 3000)
        tryVerify(function () { return !shaker.running })
        compare(v.card.shakeX, 0)
        compare(v.card.shakeY, 0)
        compare(v.card.shakeRot, 0)
        v.back.Window.window.update()
        frameWait.waitForRendering(v.back)
        verify(grabImage(v.back).equals(still))
    }

    // At rest and with every button, both triggers and both sticks held, at
    // the design width and at 640.
    function test_pictures_data() {
        return [
            { tag: "320-rest", width: 320 },
            { tag: "320-all", width: 320, all: true },
            { tag: "640-rest", width: 640 },
            { tag: "640-all", width: 640, all: true },
        ]
    }
    function test_pictures(data) {
        const pad = plug()
        const v = show(1, data.width)
        tryVerify(function () { return app.gamepad.connected })
        if (data.all) {
            for (let b = 0; b < 21; ++b)
                pad.setButton(b, true)
            pad.setAxis(0, 32767)
            pad.setAxis(3, 32767)
            pad.setAxis(4, 32767)
            pad.setAxis(5, 0)
            tryCompare(v.card, "buttons", 0xffff)
            tryVerify(function () { return v.card.r2v > 0.4 && v.card.l2v > 0.99 })
        }
        v.card.previewColor = data.all ? "#3d8bff" : "transparent"
        save(v.back, "card-pad-" + data.tag)
    }

    // Scaled up by 1.35 as the frame does on a 1080p game, the card looks
    // as one drawn natively at that width; the layers drawn at the design
    // size and scaled up the same way (the blurred picture) do not.
    Component {
        id: blurredC
        Item {
            width: 320
            height: 320 * 765 / 1138
            opacity: 0.315
            transform: Scale { xScale: 1.35; yScale: 1.35 }
            Repeater {
                model: ["ds-base", "ds-axis-l", "ds-axis-r"]
                Image {
                    required property string modelData
                    anchors.fill: parent
                    source: "qrc:/qt/qml/Korvel/res/overlay/" + modelData + ".svg"
                    sourceSize: Qt.size(320, 215)
                    smooth: true
                }
            }
        }
    }
    function difference(a, b, w, h) {
        let sum = 0
        let n = 0
        for (let y = 0; y < h; y += 2) {
            for (let x = 0; x < w; x += 2) {
                const p = a.pixel(x, y)
                const q = b.pixel(x, y)
                sum += Math.abs(p.r - q.r) + Math.abs(p.g - q.g) + Math.abs(p.b - q.b)
                ++n
            }
        }
        return sum / n * 255
    }
    function test_sharpAtFrameScale() {
        const back = createTemporaryObject(backdropC, testCase, { width: 1400, height: 340 })
        const scaled = createTemporaryObject(hostComp, back, { displayScale: 1.35, x: 10, y: 10 })
        const natural = createTemporaryObject(hostComp, back, { x: 460, y: 10 })
        natural.body.width = 432
        const blurred = createTemporaryObject(blurredC, back, { x: 910, y: 10 })
        compare(findChild(scaled.body, "layer:base").sourceSize, Qt.size(432, 290))
        back.Window.window.update()
        frameWait.waitForRendering(back)
        const shot = grabImage(back)
        save(back, "card-pad-sharpness")
        const crop = function (x0) {
            return { pixel: function (x, y) { return shot.pixel(x0 + x, 10 + y) } }
        }
        const ours = difference(crop(10), crop(460), 432, 290)
        const theirs = difference(crop(910), crop(460), 432, 290)
        console.info("controller card: difference to the native picture " + ours.toFixed(2)
                     + ", layers drawn at the design size " + theirs.toFixed(2))
        verify(ours < 0.5, ours)
        verify(theirs > 4 * ours + 0.5, theirs)
    }

    // In the product's card set on a 1080p game at the default scale: the
    // layers are drawn at the frame's size.
    function test_productSet() {
        const pad = plug()
        app.setOverlayValue("pad_on", true)
        const back = createTemporaryObject(backdropC, testCase, { width: 1920, height: 1080 })
        const set = createTemporaryObject(setComp, back)
        let frame = null
        for (let i = 0; i < set.children.length; ++i) {
            if (set.children[i].cardId === "pad")
                frame = set.children[i]
        }
        verify(frame && frame.body)
        tryVerify(function () { return app.gamepad.connected })
        pad.setButton(south, true)
        pad.setButton(11, true)
        pad.setAxis(2, -20000)
        tryCompare(frame.body, "buttons", 0x41)
        verify(Math.abs(frame.s - 1.35) < 1e-9)
        compare(findChild(frame.body, "layer:base").sourceSize, Qt.size(frame.width, frame.height))
        save(frame, "card-pad-1080p-frame")
        app.setOverlayValue("pad_on", false)
        verify(!frame.body.active)
    }
}
