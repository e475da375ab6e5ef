// The phone camera and phone screen windows on the test session's X server
// (their layer and upscale shader on OpenGL), with phone session doubles
// whose pictures the game feed sets on the windows' video sinks.
import QtQuick
import QtQuick.Window
import QtTest
import Korvel
import ".."

TestCase {
    id: tc
    name: "PhoneWindows"
    when: windowShown

    Component { id: sourceComp; FakePhoneSource {} }
    Component { id: cameraComp; PhoneCameraWindow {} }
    Component { id: screenComp; PhoneScreenWindow {} }

    function init() {
        app.reset()
        testLog.stop()
    }
    function cleanup() {
        testLog.stop()
    }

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

    // A window on a session double, in a desktop of the given room.
    function makeWindow(comp, screen, availW, availH) {
        const src = createTemporaryObject(sourceComp, tc, { screen: screen })
        if (screen)
            app.phoneScreen = src
        else
            app.phoneCam = src
        const w = createTemporaryObject(comp, tc, { availableWidth: availW, availableHeight: availH })
        verify(w, "the phone window did not load")
        return { src: src, win: w }
    }
    // The session presents a picture of w x h.
    function present(src, w, h) {
        src.videoSize = Qt.size(w, h)
        src.state = "live"
        src.changed()
    }
    function sum(c) {
        return c.r + c.g + c.b
    }
    function shown(win) {
        win.show()
        tryCompare(win, "visible", true)
        win.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(win.contentItem))
    }

    function test_registersAndHandsItsSinkOver() {
        const cam = makeWindow(cameraComp, false, 1920, 1040)
        const scr = makeWindow(screenComp, true, 1920, 1040)
        verify(app.registeredPhoneCamera === cam.win)
        verify(app.registeredPhoneScreen === scr.win)
        verify(cam.src.sink === part(cam.win, "phoneCameraVideo").videoSink)
        verify(scr.src.sink === part(scr.win, "phoneScreenVideo").videoSink)
        // Registering neither shows a window nor sizes it.
        verify(!cam.win.visible && !scr.win.visible)
        compare([cam.win.width, cam.win.height, scr.win.width, scr.win.height], [405, 720, 405, 720])
        compare([cam.win.minimumWidth, cam.win.minimumHeight], [180, 180])
    }

    function test_cameraSizing_data() {
        return [
            { tag: "portrait", w: 1080, h: 1920, availW: 1920, availH: 1040, size: [405, 720] },
            { tag: "1080p", w: 1920, h: 1080, availW: 1920, availH: 1040, size: [1280, 720] },
            { tag: "720p", w: 1280, h: 720, availW: 1920, availH: 1040, size: [1280, 720] },
            { tag: "4:3", w: 1440, h: 1080, availW: 1920, availH: 1040, size: [960, 720] },
            { tag: "very wide", w: 3000, h: 500, availW: 1920, availH: 1040, size: [1536, 256] },
            { tag: "small desktop", w: 1920, h: 1080, availW: 1366, availH: 728, size: [1035, 582] },
            { tag: "small desktop portrait", w: 1080, h: 1920, availW: 1366, availH: 728, size: [328, 582] },
        ]
    }
    function test_cameraSizing(data) {
        const t = makeWindow(cameraComp, false, data.availW, data.availH)
        present(t.src, data.w, data.h)
        compare([t.win.width, t.win.height], data.size)
        compare(t.win.lastSize, Qt.size(data.w, data.h))
    }

    function test_cameraKeepsAUsersSizeForTheSamePicture() {
        const t = makeWindow(cameraComp, false, 1920, 1040)
        // Before any picture nothing changes.
        t.src.state = "connecting"
        t.src.changed()
        compare([t.win.width, t.win.height], [405, 720])
        present(t.src, 1920, 1080)
        t.win.width = 700
        t.win.height = 400
        t.src.state = "waiting"
        t.src.changed()
        present(t.src, 1920, 1080)
        compare([t.win.width, t.win.height], [700, 400])
        // Turning the phone refits it.
        present(t.src, 1080, 1920)
        compare([t.win.width, t.win.height], [405, 720])
    }

    function test_screenFitting_data() {
        return [
            { tag: "portrait blur", w: 1080, h: 2400, fit: "blur", up: "sharpen", availW: 1920, availH: 1040, dpr: 1,
              size: [1778, 1000], box: [450, 1000], background: true,
              log: "KORVEL phone screen window: picture 1080x2400 · fit blur · upscale sharpen → 1778x1000 px (1778x1000 logical, dpr 1)" },
            { tag: "portrait black", w: 1080, h: 2400, fit: "black", up: "sharpen", availW: 1920, availH: 1040, dpr: 1,
              size: [1778, 1000], box: [450, 1000], background: false },
            { tag: "portrait tall", w: 1080, h: 2400, fit: "tall", up: "sharpen", availW: 1920, availH: 1040, dpr: 1,
              size: [450, 1000], box: [450, 1000], background: false },
            { tag: "turned", w: 2400, h: 1080, fit: "blur", up: "sharpen", availW: 1920, availH: 1040, dpr: 1,
              size: [1904, 857], box: [1904, 857], background: false },
            { tag: "square", w: 1080, h: 1080, fit: "blur", up: "sharpen", availW: 1920, availH: 1040, dpr: 1,
              size: [1000, 1000], box: [1000, 1000], background: false },
            { tag: "twice", w: 1280, h: 720, fit: "blur", up: "2", availW: 3840, availH: 2120, dpr: 1,
              size: [2560, 1440], box: [2560, 1440], background: false },
            { tag: "one and a half at 1.5", w: 720, h: 1280, fit: "blur", up: "1.5", availW: 2560, availH: 1400, dpr: 1.5,
              size: [2276, 1280], box: [720, 1280], background: true,
              log: "KORVEL phone screen window: picture 720x1280 · fit blur · upscale 1.5 → 3413x1920 px (2276x1280 logical, dpr 1.5)" },
        ]
    }
    function test_screenFitting(data) {
        app.phoneFit = data.fit
        app.phoneUpscale = data.up
        const t = makeWindow(screenComp, true, data.availW, data.availH)
        t.win.pixelRatio = data.dpr
        if (data.log) {
            testLog.start()
        }
        present(t.src, data.w, data.h)
        compare([t.win.width, t.win.height], data.size)
        const box = part(t.win, "phoneScreenPicture")
        compare([box.width, box.height], data.box)
        compare(part(t.win, "phoneScreenBackground").visible, data.background)
        compare(t.win.lastFit, data.fit + "/" + data.up)
        if (data.log) {
            testLog.stop()
            const lines = testLog.lines()
            verify(lines.indexOf(data.log) >= 0, lines.join("\n"))
        }
        if (data.tag === "portrait blur")
            compare(part(t.win, "phoneScreenBackground").scale.toFixed(3), "4.149")
    }

    function test_screenRefitsOnSettingsAndLeavesAUsersSizeOtherwise() {
        const t = makeWindow(screenComp, true, 1920, 1040)
        // Before a picture a settings change does nothing.
        app.phoneFit = "black"
        compare([t.win.width, t.win.height], [405, 720])
        compare(t.win.lastFit, "")
        app.phoneFit = "blur"
        present(t.src, 1080, 2400)
        compare([t.win.width, t.win.height], [1778, 1000])
        const background = part(t.win, "phoneScreenBackground")
        verify(background.visible)
        // The same picture and key again keep a size the user chose.
        t.win.width = 900
        t.win.height = 500
        t.src.changed()
        compare([t.win.width, t.win.height], [900, 500])
        // Black hides the sides at once; tall takes the phone's shape.
        app.phoneFit = "black"
        compare([t.win.width, t.win.height], [1778, 1000])
        verify(!background.visible)
        app.phoneFit = "tall"
        compare([t.win.width, t.win.height], [450, 1000])
        // Upscale off: the same computed size, set again over the user's.
        app.phoneFit = "blur"
        t.win.width = 900
        t.win.height = 500
        app.phoneUpscale = "off"
        compare([t.win.width, t.win.height], [1778, 1000])
    }

    function test_upscaleLayerFollowsTheSetting() {
        const t = makeWindow(screenComp, true, 1920, 1040)
        const box = part(t.win, "phoneScreenPicture")
        // No picture: no layer.
        verify(!box.layer.enabled)
        present(t.src, 1080, 2400)
        verify(box.layer.enabled)
        compare(box.layer.textureSize, Qt.size(1080, 2400))
        compare(t.win.sharp, 0.4)
        app.phoneUpscale = "2"
        compare(t.win.sharp, 0.5)
        compare(t.win.upMul, 2)
        app.phoneUpscale = "off"
        verify(!box.layer.enabled)
        compare(t.win.sharp, 0)
    }

    function test_titles() {
        const cam = makeWindow(cameraComp, false, 1920, 1040)
        const scr = makeWindow(screenComp, true, 1920, 1040)
        compare(cam.win.title, "KORVEL Phone camera")
        compare(scr.win.title, "KORVEL Phone screen")
        cam.src.phone = "Ana's <b>phone</b>"
        scr.src.phone = "Ana's <b>phone</b>"
        compare(cam.win.title, "KORVEL Phone camera — Ana's <b>phone</b>")
        compare(scr.win.title, "KORVEL Phone screen — Ana's <b>phone</b>")
    }

    function test_statusTexts_data() {
        return [
            { tag: "camera off", screen: false, state: "off",
              text: "Open KORVEL Deck on your phone and tap Phone camera", hint: true },
            { tag: "camera connecting", screen: false, state: "connecting", text: "Connecting to Ana <i>S</i>…", hint: false },
            { tag: "camera waiting", screen: false, state: "waiting", text: "Waiting for Ana <i>S</i>…", hint: false },
            { tag: "screen off", screen: true, state: "off",
              text: "Open KORVEL Deck on your phone and tap Share phone screen", hint: true },
            { tag: "screen connecting", screen: true, state: "connecting", text: "Connecting to Ana <i>S</i>…", hint: false },
            { tag: "screen waiting", screen: true, state: "waiting", text: "Waiting for Ana <i>S</i>…", hint: false },
        ]
    }
    function test_statusTexts(data) {
        const t = makeWindow(data.screen ? screenComp : cameraComp, data.screen, 1920, 1040)
        const prefix = data.screen ? "phoneScreen" : "phoneCamera"
        t.src.phone = "Ana <i>S</i>"
        t.src.state = data.state
        t.src.changed()
        const label = part(t.win, prefix + "State")
        compare(label.text, data.text)
        compare(label.textFormat, Text.PlainText)
        compare(part(t.win, prefix + "Hint").visible, data.hint)
        verify(part(t.win, prefix + "Status").visible)
        // Live hides the column; after the first picture it stays hidden.
        present(t.src, 1280, 720)
        verify(!part(t.win, prefix + "Status").visible)
        t.src.state = "waiting"
        t.src.changed()
        verify(!part(t.win, prefix + "Status").visible)
    }

    function test_withoutAStream() {
        const cam = createTemporaryObject(cameraComp, tc, { availableWidth: 1920, availableHeight: 1040 })
        const scr = createTemporaryObject(screenComp, tc, { availableWidth: 1920, availableHeight: 1040 })
        compare(part(cam, "phoneCameraState").text, "This build has no phone camera")
        compare(part(scr, "phoneScreenState").text, "This build has no phone screen")
        verify(!part(cam, "phoneCameraHint").visible)
        verify(!part(scr, "phoneScreenHint").visible)
        compare(cam.title, "KORVEL Phone camera")
        compare(scr.title, "KORVEL Phone screen")
        verify(app.registeredPhoneCamera === cam)
        verify(app.registeredPhoneScreen === scr)
        scr.fitToPicture(true)
        compare([scr.width, scr.height], [405, 720])
    }

    // Before a picture: the phone icon at 44 x 44 and 0.7 over the two
    // labels in the theme's colours.
    function test_statusLooks() {
        const t = makeWindow(cameraComp, false, 1920, 1040)
        shown(t.win)
        const column = part(t.win, "phoneCameraStatus")
        const icon = column.children[0]
        compare([icon.width, icon.height, icon.opacity], [44, 44, 0.7])
        compare(icon.sourceSize, Qt.size(64, 64))
        const state = part(t.win, "phoneCameraState")
        const hint = part(t.win, "phoneCameraHint")
        compare([state.font.pixelSize, hint.font.pixelSize], [15, 12])
        verify(Qt.colorEqual(state.color, Theme.text))
        verify(Qt.colorEqual(hint.color, Theme.textMuted))
        gameFeed.saveGrab(t.win, "phone-camera-window-waiting")
        t.win.hide()
    }

    // A portrait phone screen in the 16:9 frame: the picture in the middle,
    // the sides a blurred, darker copy of it (not black); black leaves them
    // black.
    function test_screenPictureWithBlurredSides() {
        const t = makeWindow(screenComp, true, 976, 580)
        const video = part(t.win, "phoneScreenVideo")
        verify(gameFeed.gridVideo(video.videoSink, 270, 540))
        present(t.src, 270, 540)
        compare([t.win.width, t.win.height], [960, 540])
        shown(t.win)
        const size = gameFeed.saveGrab(t.win, "phone-screen-window-blur")
        verify(size.width >= 960, "grabbed " + size.width + "x" + size.height)
        // The picture: 270 x 540 centred; a pixel inside is its grid colour.
        const x0 = (size.width - 270 * size.width / 960) / 2
        const middle = gameFeed.shotPixel(Math.round(size.width / 2), Math.round(size.height / 4))
        const expected = gameFeed.gridColour(135, 135, 270, 540)
        verify(Math.abs(middle.r - expected.r) < 0.1 && Math.abs(middle.g - expected.g) < 0.1
               && Math.abs(middle.b - expected.b) < 0.1, "middle " + middle + " expected " + expected)
        // The sides: not black, and darker than the picture beside them.
        const side = gameFeed.shotPixel(Math.round(x0 / 2), Math.round(size.height / 2))
        verify(side.r + side.g + side.b > 0.05, "the side is black: " + side)
        let picture = 0
        for (let i = 0; i < 16; ++i)
            picture += sum(gameFeed.gridColour((i % 4 + 0.5) * 270 / 4, (Math.floor(i / 4) + 0.5) * 540 / 4, 270, 540))
        verify(sum(side) < picture / 16, "side " + side + ", the picture's mean " + picture / 16)
        app.phoneFit = "black"
        t.win.contentItem.Window.window.update()
        verify(frameWait.waitForRendering(t.win.contentItem))
        gameFeed.saveGrab(t.win, "phone-screen-window-black")
        const black = gameFeed.shotPixel(Math.round(x0 / 2), Math.round(size.height / 2))
        verify(black.r + black.g + black.b < 0.02, "the side is not black: " + black)
        t.win.hide()
    }

    function test_closingTheScreenWindowLogsAndEndsItsNativeWindow() {
        const t = makeWindow(screenComp, true, 1920, 1040)
        shown(t.win)
        testLog.start()
        t.win.close()
        tryCompare(t.win, "visible", false)
        testLog.stop()
        verify(testLog.lines().indexOf("KORVEL phone screen window: closed by user (share keeps running — "
                                       + "Settings › Phone › Show window brings it back and re-attaches)") >= 0,
               testLog.lines().join("\n"))
    }
}
