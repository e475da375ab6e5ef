// The controller card: a flat picture of the player's controller whose
// buttons turn pink while pressed, whose stick caps follow the sticks and
// whose triggers glow with their travel. It shakes while the controller
// vibrates or its audio channels carry the game's haptics, and shows the 3D
// controller in place of the flat picture while the pad/3d switch is on and
// the 3D view has loaded. The 3D view is only made while the card is shown
// (active) in a window on screen: the card sets of hidden windows and the
// cards switched off hold no 3D scene.
//
// Its input is the local gamepad reader (app.gamepad) merged with the pad of
// the friends who hold the controller through the Link (app.link.pad), so a
// friend's presses show as well. The card is a user of the reader while it
// is shown.
//
// The artwork is a stack of layers of res/overlay/ that share one drawing
// space of 1138 x 765 units, each drawn over the whole card. Each layer is
// rasterised at the size the card is shown (its size times the scale its
// frame and the items above draw it at), so the outlines stay sharp when
// the frame scales the card up; again only when that size changes.
import QtQuick
import QtQuick.Shapes
import QtQuick.Window

Item {
    id: card

    // Set by the users of the card.
    property bool active: false
    property real overlayOpacity: 0.9
    property color previewColor: "transparent"
    property Component padExtras: null
    property Component worldExtras: null
    // The 3D view the card loads while the pad/3d switch is on.
    property url view3dSource: Qt.resolvedUrl("ControllerOverlay3D.qml")

    // Geometry: the drawing space of the artwork, whatever width is set.
    readonly property real aspect: 1138 / 765
    readonly property real unit: width / 1138
    readonly property real maxOffset: 15

    implicitWidth: 320
    implicitHeight: implicitWidth / aspect
    height: width / aspect

    // The two sources. The reader counts only while a controller is open;
    // the Link's map only while it says it is active (an empty map, as
    // after the friends' input went stale, does not).
    readonly property QtObject reader: app.gamepad || null
    readonly property QtObject controller: reader && reader.connected ? reader : null
    readonly property var linkPad: app.link ? (app.link.pad || null) : null
    readonly property bool linkActive: !!linkPad && linkPad.active === true

    // Each stick axis takes the value of greater magnitude (the local one
    // on a tie), each trigger the larger value, the buttons both sets.
    readonly property real lx: merged(controller ? controller.leftX : 0, linkValue("lx"))
    readonly property real ly: merged(controller ? controller.leftY : 0, linkValue("ly"))
    readonly property real rx: merged(controller ? controller.rightX : 0, linkValue("rx"))
    readonly property real ry: merged(controller ? controller.rightY : 0, linkValue("ry"))
    readonly property real l2v: Math.max(controller ? controller.l2 : 0, linkValue("l2"))
    readonly property real r2v: Math.max(controller ? controller.r2 : 0, linkValue("r2"))
    readonly property int buttons: (controller ? controller.buttons : 0) | (linkActive ? Number(linkPad.buttons || 0) : 0)

    readonly property real hapL: reader ? reader.hapticLeft : 0
    readonly property real hapR: reader ? reader.hapticRight : 0
    readonly property real rumbleAmt: Math.max(hapL, hapR,
                                               controller ? controller.rumbleLow : 0,
                                               controller ? controller.rumbleHigh : 0,
                                               controller ? controller.rumbleLeftTrigger : 0,
                                               controller ? controller.rumbleRightTrigger : 0)
    property real shakeX: 0
    property real shakeY: 0
    property real shakeRot: 0

    readonly property color lightbarColor: previewColor.a > 0 ? previewColor : "transparent"
    readonly property bool lightbarOn: lightbarColor.a > 0 && lightbarColor.r + lightbarColor.g + lightbarColor.b > 0.3

    readonly property bool want3d: !!reader && reader.view3d
    readonly property bool shownInWindow: active && !!Window.window && Window.window.visible
    readonly property bool show3d: want3d && shownInWindow && view3d.status === Loader.Ready
    readonly property Item pad3d: show3d ? view3d.item : null

    // The orientation the 3D controller shows: a friend's while the Link
    // pad carries motion, else the local controller's, else at rest.
    readonly property quaternion shownOrientation: {
        if (linkActive && linkPad.motion === true)
            return Qt.quaternion(Number(linkPad.ow), Number(linkPad.ox), Number(linkPad.oy), Number(linkPad.oz))
        if (controller)
            return controller.orientation
        return Qt.quaternion(1, 0, 0, 0)
    }

    // The layer of each digital button, by the index of the standard
    // gamepad layout, with its pad button bit.
    readonly property var buttonMap: [
        { layer: 0, bit: 0x1 },      // cross
        { layer: 1, bit: 0x2 },      // circle
        { layer: 2, bit: 0x4 },      // square
        { layer: 3, bit: 0x8 },      // triangle
        { layer: 4, bit: 0x100 },    // L1
        { layer: 5, bit: 0x200 },    // R1
        { layer: 8, bit: 0x2000 },   // create
        { layer: 9, bit: 0x1000 },   // options
        { layer: 10, bit: 0x400 },   // L3
        { layer: 11, bit: 0x800 },   // R3
        { layer: 12, bit: 0x40 },    // d-pad up
        { layer: 13, bit: 0x80 },    // d-pad down
        { layer: 14, bit: 0x10 },    // d-pad left
        { layer: 15, bit: 0x20 },    // d-pad right
        { layer: 16, bit: 0x8000 },  // PS
        { layer: 17, bit: 0x4000 },  // touchpad
    ]

    // The scale the card is drawn at in its window, from its mapping to the
    // window; measured again whenever a scale or scale transform between
    // the card and the window's root changes, or the card moves to other
    // parents (the transforms say nothing by themselves).
    property real drawScale: 1
    property var scaleWatch: []

    function unwatchScale() {
        for (const w of card.scaleWatch || []) {
            const signal = w[0] ? w[0][w[1]] : undefined
            if (signal)
                signal.disconnect(card.measureScale)
        }
        card.scaleWatch = []
    }
    function measureScale() {
        if (!card)
            return
        unwatchScale()
        const watch = []
        let walked = 1
        for (let it = card; it; it = it.parent) {
            watch.push([it, "scaleChanged"], [it, "parentChanged"])
            walked *= Math.abs(it.scale)
            const list = it.transform
            for (let i = 0; i < list.length; ++i) {
                const t = list[i]
                if (t && t.xScale !== undefined) {
                    watch.push([t, "xScaleChanged"], [t, "yScaleChanged"])
                    walked *= Math.max(Math.abs(t.xScale), Math.abs(t.yScale))
                }
            }
        }
        for (const w of watch)
            w[0][w[1]].connect(card.measureScale)
        card.scaleWatch = watch
        let s = walked
        if (card.width > 0) {
            const a = card.mapToItem(null, 0, 0)
            const b = card.mapToItem(null, card.width, 0)
            s = Math.hypot(b.x - a.x, b.y - a.y) / card.width
        }
        card.drawScale = s > 0 ? s : 1
    }
    // The layers' raster size: the card's size as drawn, but never wider
    // than maxLayerWidth. Qt refuses to decode a picture beyond its
    // allocation limit ("Unable to read image data"), which a card drawn at
    // a great scale asked for: every layer failed and the card stayed blank
    // until the scale came down. The cap leaves room for a display scale of
    // 3 (Qt multiplies the size by it). Beyond the cap the rasters are
    // scaled up.
    readonly property int maxLayerWidth: 2048
    readonly property int layerWidth: {
        const w = Math.round(width * drawScale)
        return w > maxLayerWidth ? maxLayerWidth : (w >= 1 ? w : 1)
    }
    readonly property size layerSize: Qt.size(layerWidth, Math.max(1, Math.round(layerWidth / aspect)))

    opacity: overlayOpacity * (controller !== null || linkActive ? 1 : 0.35)

    function merged(local, remote) {
        return Math.abs(remote) > Math.abs(local) ? remote : local
    }
    function linkValue(key) {
        if (!linkActive)
            return 0
        const v = Number(linkPad[key])
        return isFinite(v) ? v : 0
    }

    // One step of the shake at t seconds since it began.
    function shakeStep(t) {
        if (card.rumbleAmt <= 0.005) {
            card.shakeX = 0
            card.shakeY = 0
            card.shakeRot = 0
            return
        }
        const w = card.width
        const c = card.controller
        const low = Math.max(c ? c.rumbleLow : 0, (card.hapL + card.hapR) / 2)
        const high = Math.max(c ? c.rumbleHigh : 0, Math.max(card.hapL, card.hapR) * 0.7)
        const big = low * w * 0.014
        const small = high * w * 0.006
        const tr = (c ? c.rumbleRightTrigger - c.rumbleLeftTrigger : 0) + (card.hapR - card.hapL) * 0.8
        const tau = 2 * Math.PI
        card.shakeX = big * Math.sin(tau * 21 * t) + small * Math.sin(tau * 57 * t)
                      + Math.abs(tr) * w * 0.004 * Math.sin(tau * 45 * t)
        card.shakeY = big * Math.cos(tau * 17 * t) + small * Math.cos(tau * 49 * t)
        card.shakeRot = low * 1.6 * Math.sin(tau * 13 * t) + tr * 3.0
    }

    onWidthChanged: measureScale()
    Component.onCompleted: {
        measureScale()
        if (card.active)
            app.use(app.gamepad, card, true)
    }
    onActiveChanged: app.use(app.gamepad, card, card.active)
    Component.onDestruction: {
        unwatchScale()
        app.use(app.gamepad, card, false)
    }

    // The shake runs on the frame clock only while there is vibration or an
    // offset to bring back to rest; its time starts at 0 each time.
    FrameAnimation {
        id: shaker
        objectName: "shaker"
        property real t: 0
        running: card.rumbleAmt > 0.005 || card.shakeX !== 0 || card.shakeY !== 0
        onRunningChanged: if (running) t = 0
        onTriggered: {
            t += frameTime
            card.shakeStep(t)
        }
    }

    // Applied to the flat picture and the 3D view, never to the card itself,
    // which its frame scales.
    component Shake: Item {
        anchors.fill: parent
        transform: [
            Translate { x: card.shakeX; y: card.shakeY },
            Rotation { origin.x: card.width / 2; origin.y: card.height / 2; angle: card.shakeRot }
        ]
    }

    // One strip of the light bar, in artwork units.
    component Strip: ShapePath {
        property real x1
        property real y1
        property real x2
        property real y2
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: x1 * card.unit
        startY: y1 * card.unit
        PathLine { x: x2 * card.unit; y: y2 * card.unit }
    }

    component ArtLayer: Image {
        property string file
        anchors.fill: parent
        source: "res/overlay/" + file + ".svg"
        sourceSize: card.layerSize
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    Shake {
        id: flat
        objectName: "flat"
        visible: !card.show3d

        ArtLayer { objectName: "layer:base"; file: "ds-base" }

        Shape {
            id: lightbar
            objectName: "lightbar"
            anchors.fill: parent
            visible: card.lightbarOn
            layer.enabled: visible
            layer.samples: 4
            layer.textureSize: card.layerSize
            readonly property color glow: Qt.rgba(card.lightbarColor.r, card.lightbarColor.g, card.lightbarColor.b, 0.35)

            Strip { x1: 339; y1: 74; x2: 362; y2: 236; strokeColor: lightbar.glow; strokeWidth: 28 * card.unit }
            Strip { x1: 799; y1: 74; x2: 779; y2: 230; strokeColor: lightbar.glow; strokeWidth: 28 * card.unit }
            Strip { x1: 339; y1: 74; x2: 362; y2: 236; strokeColor: card.lightbarColor; strokeWidth: 11 * card.unit }
            Strip { x1: 799; y1: 74; x2: 779; y2: 230; strokeColor: card.lightbarColor; strokeWidth: 11 * card.unit }
        }

        Repeater {
            model: card.buttonMap
            ArtLayer {
                required property var modelData
                objectName: "layer:B" + modelData.layer
                file: "ds-B" + modelData.layer
                visible: (card.buttons & modelData.bit) !== 0
            }
        }

        ArtLayer {
            objectName: "layer:B6"
            file: "ds-B6"
            opacity: card.l2v
            visible: card.l2v > 0.02
        }
        ArtLayer {
            objectName: "layer:B7"
            file: "ds-B7"
            opacity: card.r2v
            visible: card.r2v > 0.02
        }

        ArtLayer {
            objectName: "cap:left"
            file: "ds-axis-l"
            anchors.fill: undefined
            width: card.width
            height: card.height
            x: card.lx * card.maxOffset * card.unit
            y: card.ly * card.maxOffset * card.unit
        }
        ArtLayer {
            objectName: "cap:right"
            file: "ds-axis-r"
            anchors.fill: undefined
            width: card.width
            height: card.height
            x: card.rx * card.maxOffset * card.unit
            y: card.ry * card.maxOffset * card.unit
        }
    }

    // The 3D controller, made asynchronously while wanted; until it is
    // ready, and when it cannot be loaded, the flat picture stays.
    Loader {
        id: view3d
        objectName: "view3d"
        anchors.fill: parent
        active: card.want3d && card.shownInWindow
        asynchronous: true
        source: card.view3dSource
        visible: card.show3d
        transform: [
            Translate { x: card.shakeX; y: card.shakeY },
            Rotation { origin.x: card.width / 2; origin.y: card.height / 2; angle: card.shakeRot }
        ]
        onStatusChanged: {
            if (status === Loader.Error)
                console.warn("DASMIN pad3d: 3D controller failed to load, using 2D")
        }
        onLoaded: {
            const v = item
            v.buttons = Qt.binding(function () { return card.buttons })
            v.lx = Qt.binding(function () { return card.lx })
            v.ly = Qt.binding(function () { return card.ly })
            v.rx = Qt.binding(function () { return card.rx })
            v.ry = Qt.binding(function () { return card.ry })
            v.l2 = Qt.binding(function () { return card.l2v })
            v.r2 = Qt.binding(function () { return card.r2v })
            v.lightColor = Qt.binding(function () { return card.lightbarOn ? card.lightbarColor : "transparent" })
            v.orientation = Qt.binding(function () { return card.shownOrientation })
            v.padExtras = Qt.binding(function () { return card.padExtras })
            v.worldExtras = Qt.binding(function () { return card.worldExtras })
        }
    }
}
