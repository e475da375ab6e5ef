import QtQuick
import QtTest
import QtQuick.Window
import Korvel
import "cards"

// The controller card against doubles of the gamepad reader and the Link:
// the merge of the two sources, the layers each input lights, the stick
// caps, the light bar, the opacity, the shake at given times, the 3D view's
// loading and bindings, the registration as a user and the size the layers
// are drawn at.
TestCase {
    id: testCase
    name: "ControllerCard"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: hostComp; CardHost { content: cardC } }
    Component { id: cardC; ControllerCard {} }
    Component { id: padComp; GamepadDouble {} }
    Component { id: linkComp; LinkPadDouble {} }
    Component { id: setComp; OverlayCards { width: 1920; height: 1080; baseScale: 1.5 } }
    Component { id: extraC; Item {} }
    Component { id: hiddenWindowC; Window { width: 700; height: 500; visible: false } }

    readonly property var allLayers: [0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]

    function init() {
        app.reset()
        app.gamepad = createTemporaryObject(padComp, testCase)
    }

    function makeCard(props, hostProps) {
        const host = createTemporaryObject(hostComp, testCase, hostProps || {})
        verify(host && host.body)
        const card = host.body
        for (const k in (props || {}))
            card[k] = props[k]
        return card
    }
    function plugLocal(values) {
        const pad = app.gamepad
        pad.connected = true
        for (const k in (values || {}))
            pad[k] = values[k]
    }
    function friend(map) {
        if (!app.link)
            app.link = createTemporaryObject(linkComp, testCase)
        app.link.pad = map
    }
    function art(card, name) {
        const l = findChild(card, "layer:" + name)
        verify(l, name)
        return l
    }
    function sameQ(q, want) {
        const got = [q.scalar, q.x, q.y, q.z]
        for (let i = 0; i < 4; ++i)
            verify(Math.abs(got[i] - want[i]) < 1e-6, got + " for " + want)
    }
    function near(a, b, eps) {
        return Math.abs(a - b) < (eps === undefined ? 0.01 : eps)
    }

    function test_geometry() {
        const card = makeCard()
        compare(card.implicitWidth, 320)
        verify(near(card.implicitHeight, 215.11))
        verify(near(card.height, 215.11))
        verify(near(card.aspect, 1138 / 765, 1e-9))
        card.width = 640
        verify(near(card.height, 430.23))
        verify(near(card.unit, 640 / 1138, 1e-9))
        compare(card.maxOffset, 15)
        // Every layer covers the whole card.
        for (const name of ["base", "B0", "B6", "B17"]) {
            compare(art(card, name).width, 640)
            verify(near(art(card, name).height, 430.23))
        }
    }

    // Local and friend's values, and what the card shows.
    function test_merge_data() {
        return [
            { tag: "stronger friend", local: { leftX: 0.3 }, link: { active: true, lx: -0.5 }, key: "lx", want: -0.5 },
            { tag: "stronger local", local: { leftX: 0.5 }, link: { active: true, lx: -0.5 }, key: "lx", want: 0.5 },
            { tag: "tie keeps local", local: { rightY: -0.4 }, link: { active: true, ry: 0.4 }, key: "ry", want: -0.4 },
            { tag: "friend ly", local: { leftY: 0.1 }, link: { active: true, ly: 0.9 }, key: "ly", want: 0.9 },
            { tag: "friend rx", local: {}, link: { active: true, rx: -1 }, key: "rx", want: -1 },
            { tag: "triggers larger l2", local: { l2: 0.2 }, link: { active: true, l2: 0.7 }, key: "l2v", want: 0.7 },
            { tag: "triggers larger r2", local: { r2: 0.8 }, link: { active: true, r2: 0.3 }, key: "r2v", want: 0.8 },
            { tag: "buttons ORed", local: { buttons: 0x1 }, link: { active: true, buttons: 0x2 | 0x4000 }, key: "buttons",
              want: 0x4003 },
            { tag: "map without keys", local: { leftX: 0.1 }, link: {}, key: "lx", want: 0.1, linkActive: false },
            { tag: "map inactive", local: { leftX: 0.1, buttons: 0x8 }, link: { active: false, lx: 1, buttons: 0x1 },
              key: "buttons", want: 0x8, linkActive: false },
            { tag: "inactive axis", local: { leftX: 0.1 }, link: { active: false, lx: 1 }, key: "lx", want: 0.1,
              linkActive: false },
            { tag: "no link", local: { leftX: 0.2 }, key: "lx", want: 0.2, linkActive: false },
            { tag: "local unplugged", local: { leftX: 0.9, buttons: 0x10 }, unplugged: true,
              link: { active: true, lx: -0.25, buttons: 0x20 }, key: "buttons", want: 0x20 },
            { tag: "local unplugged axis", local: { leftX: 0.9 }, unplugged: true, link: { active: true, lx: -0.25 },
              key: "lx", want: -0.25 },
        ]
    }
    function test_merge(data) {
        const card = makeCard()
        plugLocal(data.local)
        if (data.unplugged)
            app.gamepad.connected = false
        if (data.link)
            friend(data.link)
        compare(card[data.key], data.want)
        compare(card.linkActive, data.linkActive === undefined ? true : data.linkActive)
        compare(card.controller, data.unplugged ? null : app.gamepad)
    }

    // Each of the 16 bits lights exactly its layer.
    function test_buttonLayers_data() {
        const bits = { 0: 0x1, 1: 0x2, 2: 0x4, 3: 0x8, 4: 0x100, 5: 0x200, 8: 0x2000, 9: 0x1000, 10: 0x400,
                       11: 0x800, 12: 0x40, 13: 0x80, 14: 0x10, 15: 0x20, 16: 0x8000, 17: 0x4000 }
        const rows = []
        for (const l of allLayers)
            rows.push({ tag: "B" + l, bits: bits[l], lit: [l] })
        rows.push({ tag: "cross and circle", bits: 0x3, lit: [0, 1] })
        rows.push({ tag: "none", bits: 0, lit: [] })
        rows.push({ tag: "all", bits: 0xffff, lit: allLayers })
        return rows
    }
    function test_buttonLayers(data) {
        const card = makeCard()
        plugLocal({ buttons: data.bits })
        for (const l of allLayers)
            compare(art(card, "B" + l).visible, data.lit.indexOf(l) >= 0, "B" + l)
        // The analog triggers are not bits.
        verify(!art(card, "B6").visible)
        verify(!art(card, "B7").visible)
        const map = card.buttonMap.map(function (e) { return e.layer })
        compare(map, allLayers)
    }

    function test_friendsCircleAndLocalCross() {
        const card = makeCard()
        plugLocal({ buttons: 0x1 })
        friend({ active: true, buttons: 0x2 })
        verify(art(card, "B0").visible)
        verify(art(card, "B1").visible)
        verify(!art(card, "B2").visible)
    }

    function test_triggers_data() {
        return [
            { tag: "rest", v: 0, shown: false },
            { tag: "0.02", v: 0.02, shown: false },
            { tag: "0.021", v: 0.021, shown: true },
            { tag: "half", v: 0.5, shown: true },
            { tag: "full", v: 1, shown: true },
        ]
    }
    function test_triggers(data) {
        const card = makeCard()
        plugLocal({ l2: data.v, r2: data.v })
        for (const name of ["B6", "B7"]) {
            compare(art(card, name).visible, data.shown, name)
            verify(near(art(card, name).opacity, data.v, 1e-6), name)
        }
    }

    function test_stickCaps_data() {
        return [
            { tag: "320 full right down", width: 320, lx: 1, ly: 1, rx: -1, ry: 0, dx: 4.22, dy: 4.22, rdx: -4.22, rdy: 0 },
            { tag: "640 full", width: 640, lx: -1, ly: 0, rx: 1, ry: -1, dx: -8.44, dy: 0, rdx: 8.44, rdy: -8.44 },
            { tag: "320 half", width: 320, lx: 0.5, ly: -0.5, rx: 0, ry: 0.5, dx: 2.11, dy: -2.11, rdx: 0, rdy: 2.11 },
            { tag: "rest", width: 320, lx: 0, ly: 0, rx: 0, ry: 0, dx: 0, dy: 0, rdx: 0, rdy: 0 },
        ]
    }
    function test_stickCaps(data) {
        const card = makeCard()
        card.width = data.width
        plugLocal({ leftX: data.lx, leftY: data.ly, rightX: data.rx, rightY: data.ry })
        const left = findChild(card, "cap:left")
        const right = findChild(card, "cap:right")
        verify(near(left.x, data.dx), left.x)
        verify(near(left.y, data.dy), left.y)
        verify(near(right.x, data.rdx), right.x)
        verify(near(right.y, data.rdy), right.y)
        compare(left.width, data.width)
    }

    function test_lightbar_data() {
        return [
            { tag: "transparent", c: "transparent", on: false },
            { tag: "dark", c: Qt.rgba(0.099, 0.1, 0.1, 1), on: false },
            { tag: "just above", c: Qt.rgba(0.11, 0.1, 0.1, 1), on: true },
            { tag: "red", c: "#ff0000", on: true },
            { tag: "bright but clear", c: Qt.rgba(1, 1, 1, 0), on: false },
        ]
    }
    function test_lightbar(data) {
        const card = makeCard({ previewColor: data.c })
        compare(card.lightbarOn, data.on)
        compare(findChild(card, "lightbar").visible, data.on)
        if (data.on)
            verify(Qt.colorEqual(card.lightbarColor, data.c))
        else if (Qt.color(data.c).a === 0)
            compare(card.lightbarColor.a, 0)
    }

    function test_opacity() {
        const card = makeCard()
        verify(near(card.opacity, 0.315, 1e-6))
        compare(findChild(card, "cap:left").x, 0)
        verify(card.visible)
        plugLocal()
        verify(near(card.opacity, 0.9, 1e-6))
        // The friend holds the controller while the local one is unplugged.
        friend({ active: true, lx: 1, buttons: 0x8 })
        app.gamepad.connected = false
        verify(near(card.opacity, 0.9, 1e-6))
        verify(art(card, "B3").visible)
        verify(near(findChild(card, "cap:left").x, 4.22))
        friend({})
        verify(near(card.opacity, 0.315, 1e-6))
        verify(!art(card, "B3").visible)
        card.overlayOpacity = 1
        verify(near(card.opacity, 0.35, 1e-6))
        plugLocal()
        compare(card.opacity, 1)
    }

    function sweep(card, from, to) {
        const r = { minX: 1e9, maxX: -1e9, minY: 1e9, maxY: -1e9, minRot: 1e9, maxRot: -1e9 }
        for (let i = 0; i <= 4000; ++i) {
            card.shakeStep(from + (to - from) * i / 4000)
            r.minX = Math.min(r.minX, card.shakeX); r.maxX = Math.max(r.maxX, card.shakeX)
            r.minY = Math.min(r.minY, card.shakeY); r.maxY = Math.max(r.maxY, card.shakeY)
            r.minRot = Math.min(r.minRot, card.shakeRot); r.maxRot = Math.max(r.maxRot, card.shakeRot)
        }
        return r
    }

    function test_shakeHeavyMotor() {
        const card = makeCard()
        plugLocal({ rumbleLow: 1 })
        compare(card.rumbleAmt, 1)
        const r = sweep(card, 0, 1)
        verify(r.maxX <= 4.48 + 1e-9 && r.maxX > 4.47, r.maxX)
        verify(r.minX >= -4.48 - 1e-9 && r.minX < -4.47, r.minX)
        verify(r.maxY <= 4.48 + 1e-9 && r.maxY > 4.47, r.maxY)
        verify(r.minY >= -4.48 - 1e-9 && r.minY < -4.47, r.minY)
        verify(r.maxRot <= 1.6 + 1e-9 && r.maxRot > 1.59, r.maxRot)
        verify(r.minRot >= -1.6 - 1e-9 && r.minRot < -1.59, r.minRot)
        // At t = 0: no sideways offset, the full vertical one.
        card.shakeStep(0)
        compare(card.shakeX, 0)
        verify(near(card.shakeY, 4.48, 1e-9))
        compare(card.shakeRot, 0)
    }

    function test_shakeRightHaptics_data() {
        return [ { tag: "h 1", h: 1 }, { tag: "h 0.5", h: 0.5 }, { tag: "h 0.2", h: 0.2 } ]
    }
    function test_shakeRightHaptics(data) {
        // Also with no controller connected: haptics come from the reader.
        const card = makeCard()
        app.gamepad.hapticRight = data.h
        compare(card.controller, null)
        compare(card.rumbleAmt, data.h)
        const r = sweep(card, 0, 1)
        verify(r.minRot >= 1.6 * data.h - 1e-9 && r.minRot < 1.6 * data.h + 0.01, r.minRot)
        verify(r.maxRot <= 3.2 * data.h + 1e-9 && r.maxRot > 3.2 * data.h - 0.01, r.maxRot)
        // It sways sideways, more than the motors' part alone.
        verify(r.maxX - r.minX > 0.1 * data.h, r.maxX - r.minX)
    }

    function test_shakeTriggersLean() {
        const card = makeCard()
        plugLocal({ rumbleLeftTrigger: 0.8, rumbleRightTrigger: 0.2 })
        const r = sweep(card, 0, 1)
        // Toward the stronger left side: turned counter-clockwise.
        verify(near(r.maxRot, -1.8, 1e-6) && near(r.minRot, -1.8, 1e-6), r.minRot + " " + r.maxRot)
        verify(r.maxX > 0.7 && r.maxX <= 0.6 * 320 * 0.004 + 1e-9, r.maxX)
    }

    // With real frames: the loop shakes the picture while there is
    // vibration; when it ends the next frame puts all three values to 0 and
    // the loop stops.
    function test_shakeLoop() {
        const card = makeCard()
        const shaker = findChild(card, "shaker")
        verify(shaker)
        verify(!shaker.running)
        plugLocal({ rumbleLow: 1 })
        verify(shaker.running)
        tryVerify(function () { return card.shakeX !== 0 && card.shakeRot !== 0 })
        const flat = findChild(card, "flat")
        compare(flat.transform[0].x, card.shakeX)
        compare(flat.transform[1].angle, card.shakeRot)
        compare(card.transform.length, 0)
        app.gamepad.rumbleLow = 0
        tryVerify(function () { return !shaker.running })
        compare(card.shakeX, 0)
        compare(card.shakeY, 0)
        compare(card.shakeRot, 0)
        // A still card stays stopped.
        wait(50)
        verify(!shaker.running)
    }

    function test_users() {
        const pad = app.gamepad
        const one = createTemporaryObject(hostComp, testCase, { active: true })
        compare(app.useCalls.length, 1)
        compare(app.useCalls[0][0], pad)
        compare(app.useCalls[0][1], one.body)
        compare(app.useCalls[0][2], true)
        verify(pad.enabled)
        const two = createTemporaryObject(hostComp, testCase, { active: false })
        // Not active when completed: no call.
        compare(app.useCalls.length, 1)
        two.active = true
        compare(app.useCalls[1][2], true)
        one.active = false
        compare(app.useCalls[2][1], one.body)
        compare(app.useCalls[2][2], false)
        verify(pad.enabled)
        const body = two.body
        two.destroy()
        tryVerify(function () { return !pad.enabled })
        const last = app.useCalls[app.useCalls.length - 1]
        compare(last[0], pad)
        compare(last[1], body)
        compare(last[2], false)
        // Completed while active: a user at once.
        const direct = createTemporaryObject(cardC, testCase, { active: true })
        verify(pad.enabled)
        compare(app.useCalls[app.useCalls.length - 1][1], direct)
        direct.destroy()
        tryVerify(function () { return !pad.enabled })
    }

    function test_3dFailsToLoad() {
        const card = makeCard({ view3dSource: Qt.resolvedUrl("cards/Broken3D.qml") })
        const loader = findChild(card, "view3d")
        compare(loader.status, Loader.Null)
        testLog.start()
        app.gamepad.view3d = true
        tryCompare(loader, "status", Loader.Error)
        testLog.stop()
        const warned = testLog.lines().filter(function (l) {
            return l.indexOf("DASMIN pad3d: 3D controller failed to load, using 2D") >= 0
        })
        compare(warned.length, 1)
        verify(!card.show3d)
        compare(card.pad3d, null)
        verify(findChild(card, "flat").visible)
    }

    function test_3dProductView() {
        // The product's own 3D controller loads and replaces the flat picture.
        app.gamepad.view3d = true
        const card = makeCard()
        compare(String(card.view3dSource), "qrc:/qt/qml/Korvel/ControllerOverlay3D.qml")
        const loader = findChild(card, "view3d")
        tryVerify(function () { return loader.status !== Loader.Loading })
        compare(loader.status, Loader.Ready)
        verify(card.pad3d)
        verify(card.pad3d.recenter !== undefined)
        verify(!findChild(card, "flat").visible)
    }

    function test_3dOnlyWhileShownOnScreen() {
        // The 3D view is made only while the card is shown in a window on
        // screen: a card switched off or in a hidden window (the card sets
        // of the Output and capture windows while they are closed) holds no
        // 3D scene, and gets one when it is shown.
        app.gamepad.view3d = true
        const rows = [
            { name: "card switched off", active: false, hidden: false },
            { name: "card in a hidden window", active: true, hidden: true },
            { name: "card switched off in a hidden window", active: false, hidden: true },
        ]
        for (const r of rows) {
            const win = r.hidden ? createTemporaryObject(hiddenWindowC, testCase) : null
            const host = createTemporaryObject(hostComp, win ? win.contentItem : testCase, { active: r.active })
            const card = host.body
            const loader = findChild(card, "view3d")
            verify(!loader.active, r.name)
            compare(loader.item, null, r.name)
            compare(card.pad3d, null, r.name)
            verify(findChild(card, "flat").visible, r.name)

            host.active = true
            if (win)
                win.visible = true
            tryVerify(function () { return card.pad3d !== null }, 10000, r.name + ": shown")
            verify(!findChild(card, "flat").visible, r.name)

            // Hidden again: the 3D scene goes, the flat picture returns.
            if (win)
                win.visible = false
            else
                host.active = false
            tryVerify(function () { return card.pad3d === null }, 5000, r.name + ": hidden")
            tryVerify(function () { return loader.item === null }, 5000, r.name + ": hidden")
            verify(!card.show3d, r.name)
            if (!win)
                verify(findChild(card, "flat").visible, r.name)
        }
    }

    function test_3dInTheCardSetOnlyWhileOn() {
        // In a card set the pad card is off by default: no 3D scene until
        // the player switches it on.
        app.gamepad.view3d = true
        const set = createTemporaryObject(setComp, testCase)
        let frame = null
        for (let i = 0; i < set.children.length; ++i) {
            if (set.children[i].cardId === "pad")
                frame = set.children[i]
        }
        verify(frame)
        verify(!frame.on)
        const loader = findChild(frame.body, "view3d")
        verify(!loader.active)
        compare(loader.item, null)
        frame.setOn(true)
        tryVerify(function () { return frame.body.pad3d !== null }, 10000)
        frame.setOn(false)
        compare(frame.body.pad3d, null)
        tryVerify(function () { return loader.item === null })
    }

    function test_3dView() {
        plugLocal({ buttons: 0x1, leftX: 0.25, rightY: -0.5, l2: 0.4, r2: 0.6,
                    orientation: Qt.quaternion(0.9238795, 0.3826834, 0, 0) })
        const card = makeCard({ view3dSource: Qt.resolvedUrl("cards/Pad3DDouble.qml"), padExtras: extraC })
        verify(findChild(card, "flat").visible)
        app.gamepad.view3d = true
        tryVerify(function () { return card.pad3d !== null })
        const v = card.pad3d
        verify(card.show3d)
        verify(!findChild(card, "flat").visible)
        verify(v.visible)
        compare(v.width, card.width)
        compare(v.buttons, 0x1)
        compare(v.lx, 0.25)
        compare(v.ry, -0.5)
        verify(near(v.l2, 0.4, 1e-6))
        verify(near(v.r2, 0.6, 1e-6))
        compare(v.padExtras, extraC)
        compare(v.worldExtras, null)
        compare(v.lightColor.a, 0)
        sameQ(v.orientation, [0.9238795, 0.3826834, 0, 0])
        // The inputs follow the card from then on.
        app.gamepad.buttons = 0x3
        compare(v.buttons, 0x3)
        card.worldExtras = extraC
        compare(v.worldExtras, extraC)
        card.previewColor = "#181818"
        compare(v.lightColor.a, 0)
        card.previewColor = "#ff0000"
        verify(Qt.colorEqual(v.lightColor, "#ff0000"))
        // A friend's orientation while the Link pad carries motion.
        friend({ active: true, motion: true, ow: 0, ox: 0, oy: 1, oz: 0, buttons: 0x8 })
        sameQ(v.orientation, [0, 0, 1, 0])
        compare(v.buttons, 0xb)
        friend({ active: true, motion: false })
        sameQ(v.orientation, [0.9238795, 0.3826834, 0, 0])
        app.gamepad.connected = false
        sameQ(v.orientation, [1, 0, 0, 0])
        // Unplugged locally: the friend's motion tilts the controller.
        friend({ active: true, motion: true, ow: 0.7071068, ox: 0, oy: 0, oz: 0.7071068 })
        sameQ(v.orientation, [0.7071068, 0, 0, 0.7071068])
        compare(card.opacity, 0.9)
        // Switched off: the view goes, the flat picture returns.
        app.gamepad.view3d = false
        compare(card.pad3d, null)
        verify(findChild(card, "flat").visible)
        compare(findChild(card, "view3d").item, null)
    }

    // The layers are rasterised at the size the card is shown.
    function test_layerSize_data() {
        return [
            { tag: "design", scale: 1, size: [320, 215] },
            { tag: "1.35", scale: 1.35, size: [432, 290] },
            { tag: "2", scale: 2, size: [640, 430] },
        ]
    }
    function test_layerSize(data) {
        const host = createTemporaryObject(hostComp, testCase, { displayScale: data.scale })
        const card = host.body
        for (const name of ["base", "B0", "B6"])
            compare(art(card, name).sourceSize, Qt.size(data.size[0], data.size[1]), name)
        compare(findChild(card, "cap:left").sourceSize, Qt.size(data.size[0], data.size[1]))
        // Scaled again: drawn again at the new size.
        host.displayScale = 3
        compare(art(card, "base").sourceSize, Qt.size(960, 645))
    }

    // Drawn at a great scale, the layers are rasterised at a size Qt still
    // decodes: no decoding warning, and every layer's picture is ready.
    function test_layersAtAGreatScale() {
        failOnWarning(/Error decoding/)
        const host = createTemporaryObject(hostComp, testCase, { displayScale: 40 })
        const card = host.body
        const names = ["base", "B6", "B7"].concat(allLayers.map(function (i) { return "B" + i }))
        for (const name of names) {
            compare(art(card, name).sourceSize, Qt.size(2048, 1377), name)
            compare(art(card, name).status, Image.Ready, name)
        }
        for (const cap of ["cap:left", "cap:right"])
            compare(findChild(card, cap).status, Image.Ready, cap)
        host.displayScale = 1
        compare(art(card, "base").sourceSize, Qt.size(320, 215))
        compare(art(card, "base").status, Image.Ready)
    }

    function test_inTheCardSet() {
        app.seedOverlayValues({ pad_on: true })
        const set = createTemporaryObject(setComp, testCase)
        let frame = null
        for (let i = 0; i < set.children.length; ++i) {
            if (set.children[i].cardId === "pad")
                frame = set.children[i]
        }
        verify(frame)
        const card = frame.body
        verify(card)
        compare(String(card).indexOf("ControllerCard"), 0)
        verify(card.active)
        verify(app.gamepad.enabled)
        // The default scale on a 1080p game: 1.5 x 0.9.
        verify(near(frame.s, 1.35, 1e-9))
        compare(frame.width, 432)
        compare(art(card, "base").sourceSize, Qt.size(frame.width, frame.height))
        frame.setOn(false)
        verify(!card.active)
        verify(!app.gamepad.enabled)
    }
}
