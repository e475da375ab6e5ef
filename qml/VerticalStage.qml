// The 9:16 scene of vertical clips and vertical live destinations: the
// attached game cut or fitted into a portrait frame in one of seven layouts,
// with the facecam and the live chat placed on it. Used as it is by the 9:16
// capture window (everything it draws reaches the file or stream) and, with
// `interactive`, as the preview in which the user drags and resizes the
// facecam and chat boxes and, in the layouts that cut the game, chooses where
// it is cut.
//
// All positions are fractions of the stage, so the scene is the same at any
// size. The scene's settings are those of the 9:16 capture (app.vertical);
// without it the stage shows layout 1 with the cut in the middle, the facecam
// when the overlay has one, and no chat, and takes no edits.
import QtQuick
import QtQuick.Window
import Korvel.Native

Item {
    id: stage

    // The overlay window on the game; its camView is the facecam view that
    // the stage mirrors.
    property Window overlay: null
    // Turns the editing layer on (the preview).
    property bool interactive: false
    // The game view captures and the facecam and chat cards are active only
    // while this is true.
    property bool live: true

    // The contents of the facecam box (a card with `mirrorFrom` and `active`
    // whose implicit size is its design size) and of the chat box (a card
    // with `active`).
    property Component camCard: Component { CamCard {} }
    property Component chatCard: Component { ChatCard {} }

    implicitWidth: 360
    implicitHeight: 640

    // --- derived values
    readonly property var v: app.vertical ? app.vertical : null
    readonly property int layout: v ? v.layout : 1
    readonly property real cropX: v ? v.cropX : 0.5
    readonly property Item camSource: overlay ? (overlay.camView || null) : null
    readonly property bool camOn: camSource !== null && (!v || v.showCam === true)
    readonly property bool chatOn: v !== null && v.chat === true
    readonly property bool cropOn: app.crop ? app.crop.enabled === true : false
    readonly property bool cropVertical: cropOn && app.crop.vertical === true
    readonly property rect src: cropVertical ? app.crop.rect : Qt.rect(0, 0, 1, 1)
    readonly property real camAspect: app.cam && app.cam.circle === true ? 1 : 4 / 3
    readonly property real stageAspect: width / Math.max(1, height)
    readonly property bool cover: layout === 0 || layout === 1 || layout === 3 || layout === 4
    readonly property bool blurBack: layout === 2 || layout === 4 || layout === 6
    // The aspect of the part of the game that is shown; 16:9 until the game
    // view knows the picture's size.
    readonly property real gameAspect: {
        const s = view.sourceSize
        if (!(s.width > 0 && s.height > 0 && src.width > 0 && src.height > 0))
            return 16 / 9
        return (s.width * src.width) / (s.height * src.height)
    }
    readonly property real fitH: stageAspect / gameAspect
    readonly property real squareBand: (1 - stageAspect) / 2

    // Boxes are {x, y, w, h} in fractions of the stage. The facecam box's
    // height always follows its width, so that it has the card's shape.
    readonly property var camBox: {
        const r = v ? v.camRect : null
        const b = r && r.width > 0 ? { x: r.x, y: r.y, w: r.width } : defaultCam(layout)
        return { x: b.x, y: b.y, w: b.w, h: camH(b.w) }
    }
    readonly property var chatBox: {
        const r = v ? v.chatRect : null
        return r && r.width > 0 ? { x: r.x, y: r.y, w: r.width, h: r.height } : defaultChat(layout)
    }
    // The game box of the layout, in pixels.
    readonly property rect gameBox: {
        const W = width
        const H = height
        const fh = W / gameAspect
        switch (layout) {
        case 0: {
            const t = camOn ? clamp(camBox.y + camBox.h, 0.2, 0.6) : 0
            return Qt.rect(0, t * H, W, H - t * H)
        }
        case 2:
        case 5:
            return Qt.rect(0, (H - fh) / 2, W, fh)
        case 3: {
            const b = camOn ? clamp(camBox.y, 0.4, 0.8) : 1
            return Qt.rect(0, 0, W, b * H)
        }
        case 4:
            return Qt.rect(0, (H - W) / 2, W, W)
        case 6:
            return Qt.rect(0, 0, W, fh)
        default:
            return Qt.rect(0, 0, W, H)
        }
    }

    function clamp(a, lo, hi) { return Math.min(hi, Math.max(lo, a)) }
    function camH(w) { return w * stageAspect / camAspect }

    function defaultCam(l) {
        switch (l) {
        case 0: return { x: 0, y: 0, w: 1 }
        case 2: return { x: 0.345, y: 0.05, w: 0.31 }
        case 3: return { x: 0, y: 1 - camH(1), w: 1 }
        case 4: return { x: 0.35, y: Math.max(0.01, (squareBand - camH(0.3)) / 2), w: 0.3 }
        case 5: return { x: 0.3, y: 0.08, w: 0.4 }
        case 6: return { x: 0.3, y: fitH + 0.04, w: 0.4 }
        default: return { x: 0.66, y: 0.03, w: 0.31 }
        }
    }

    function defaultChat(l) {
        switch (l) {
        case 2:
        case 5: return { x: 0.1, y: 0.68, w: 0.8, h: 0.28 }
        case 3: return { x: 0.03, y: 0.05, w: 0.5, h: 0.3 }
        case 4: return { x: 0.1, y: 1 - squareBand + 0.015, w: 0.8, h: Math.max(0.1, squareBand - 0.03) }
        case 6: return { x: 0.1, y: 0.62, w: 0.8, h: 0.34 }
        default: return { x: 0.03, y: 0.62, w: 0.5, h: 0.3 }
        }
    }

    // 1. The frame's black.
    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // 2. The blurred background: the game box as drawn (cut and tone-mapped),
    // blurred, darkened and washed out, centred on the stage and scaled to
    // cover it with 5 % to spare, so that the blur's soft edges fall outside
    // the frame. Only while game frames arrive.
    Item {
        id: blurLayer
        objectName: "verticalBlur"
        width: gameClip.width
        height: gameClip.height
        x: (stage.width - width) / 2
        y: (stage.height - height) / 2
        scale: Math.max(stage.height / Math.max(1, height), stage.width / Math.max(1, width)) * 1.05
        visible: stage.blurBack && view.status === ""

        BlurredCopy {
            anchors.fill: parent
            source: gameClip
            brightness: -0.25
            saturation: 0.1
            colourName: "verticalBlurColour"
        }
    }

    // 3. The game box with the game view, which covers the box in the cover
    // layouts (cut sideways by cropX, equally at top and bottom) and fills it
    // in the fit layouts.
    Item {
        id: gameClip
        objectName: "verticalGameBox"
        x: stage.gameBox.x
        y: stage.gameBox.y
        width: stage.gameBox.width
        height: stage.gameBox.height
        clip: true

        readonly property real drawH: stage.cover ? Math.max(height, width / stage.gameAspect) : height
        readonly property real drawW: stage.cover ? drawH * stage.gameAspect : width

        GameView {
            id: view
            objectName: "verticalGameView"
            width: Math.max(1, gameClip.drawW)
            height: Math.max(1, gameClip.drawH)
            x: -Math.max(0, width - gameClip.width) * stage.cropX
            y: -Math.max(0, height - gameClip.height) / 2
            targetId: app.attachedId
            active: stage.live
            captureCursor: false
            sourceRect: stage.src

            // HDR frames keep values above 1.0 in a half-float layer until
            // the tone map.
            layer.enabled: view.hdr
            layer.format: ShaderEffectSource.RGBA16F
            layer.smooth: true
            layer.effect: ShaderEffect {
                objectName: "verticalTonemap"
                readonly property real sdrScale: view.sdrWhite > 0 ? 80 / view.sdrWhite : 1
                fragmentShader: "res/shaders/tonemap.frag.qsb"
            }
        }
    }

    // Where the ordinary recording is cut, while the 9:16 picture uses the
    // whole game (preview only): on the game picture, clipped by the game
    // box, and kept out of the blurred copy of the box.
    Item {
        x: gameClip.x
        y: gameClip.y
        width: gameClip.width
        height: gameClip.height
        clip: true
        visible: stage.interactive && stage.cropOn && !stage.cropVertical

        Rectangle {
            objectName: "verticalCropFrame"
            readonly property rect r: app.crop ? app.crop.rect : Qt.rect(0, 0, 1, 1)
            x: view.x + r.x * view.width
            y: view.y + r.y * view.height
            width: r.width * view.width
            height: r.height * view.height
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
    }

    // 4. The facecam, the card at its design size scaled to fill the box.
    Item {
        id: camItem
        objectName: "verticalCam"
        visible: stage.camOn
        x: stage.camBox.x * stage.width
        y: stage.camBox.y * stage.height
        width: stage.camBox.w * stage.width
        height: stage.camBox.h * stage.height

        Loader {
            id: camLoader
            sourceComponent: stage.camCard
            onLoaded: {
                item.transformOrigin = Item.TopLeft
                item.scale = Qt.binding(function () { return camItem.width / Math.max(1, item.implicitWidth) })
                item.mirrorFrom = Qt.binding(function () { return stage.camSource })
                item.active = Qt.binding(function () { return stage.live && stage.camOn })
            }
        }
    }

    // 5. The chat: the card 340 design units wide, as tall as the box's
    // shape asks but never under 160 units, so a flat box lets it reach
    // below the box; a card that would reach below the frame moves up so
    // that it ends at the frame's bottom.
    Item {
        id: chatItem
        objectName: "verticalChat"
        visible: stage.chatOn
        x: stage.chatBox.x * stage.width
        y: stage.chatBox.y * stage.height
        width: stage.chatBox.w * stage.width
        height: stage.chatBox.h * stage.height

        readonly property real cardScale: width / 340
        readonly property real cardHeight: Math.max(160, 340 * height / Math.max(1, width))

        Loader {
            id: chatLoader
            y: -Math.max(0, chatItem.y + chatItem.cardHeight * chatItem.cardScale - stage.height)
            sourceComponent: stage.chatCard
            onLoaded: {
                item.width = 340
                item.height = Qt.binding(function () { return chatItem.cardHeight })
                item.transformOrigin = Item.TopLeft
                item.scale = Qt.binding(function () { return chatItem.cardScale })
                item.active = Qt.binding(function () { return stage.chatOn && stage.live })
            }
        }
    }

    // 6. The editing layer (preview only): picking, dragging, resetting and
    // resizing the boxes, dragging the cut, the highlight and the hint.
    MouseArea {
        id: drag
        objectName: "verticalEdit"
        anchors.fill: parent
        visible: stage.interactive
        enabled: stage.interactive
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton

        // "cam", "chat" or "crop" while a drag is under way.
        property string mode: ""
        // The box under the pointer, as picked: {kind, x, y, w, h}.
        property var hover: null
        property real sx: 0
        property real sy: 0
        property var start: null
        property real startCrop: 0.5

        cursorShape: {
            if (mode === "crop")
                return Qt.SizeHorCursor
            if (mode !== "")
                return Qt.ClosedHandCursor
            if (hover)
                return Qt.OpenHandCursor
            return stage.cover ? Qt.SizeHorCursor : Qt.ArrowCursor
        }

        // Edges included.
        function inside(b, nx, ny) {
            return nx >= b.x && nx <= b.x + b.w && ny >= b.y && ny <= b.y + b.h
        }

        // The facecam first where the two boxes overlap, although the chat
        // is drawn above it. A copy, as the box was at this moment.
        function pick(px, py) {
            const nx = px / Math.max(1, stage.width)
            const ny = py / Math.max(1, stage.height)
            const c = stage.camBox
            if (stage.camOn && inside(c, nx, ny))
                return { kind: "cam", x: c.x, y: c.y, w: c.w, h: c.h }
            const t = stage.chatBox
            if (stage.chatOn && inside(t, nx, ny))
                return { kind: "chat", x: t.x, y: t.y, w: t.w, h: t.h }
            return null
        }

        onPressed: function (mouse) {
            const v = stage.v
            if (!v)
                return
            const picked = pick(mouse.x, mouse.y)
            hover = picked
            sx = mouse.x
            sy = mouse.y
            if (picked) {
                start = picked
                mode = picked.kind
            } else if (stage.cover) {
                startCrop = v.cropX
                mode = "crop"
            }
        }

        onPositionChanged: function (mouse) {
            const v = stage.v
            if (mode === "" || !v) {
                if (mode === "")
                    hover = pick(mouse.x, mouse.y)
                return
            }
            const dx = (mouse.x - sx) / Math.max(1, stage.width)
            const dy = (mouse.y - sy) / Math.max(1, stage.height)
            if (mode === "crop")
                v.cropX = stage.clamp(startCrop - 1.6 * dx, 0, 1)
            else if (mode === "cam")
                v.setCam(start.x + dx, start.y + dy, start.w)
            else if (mode === "chat")
                v.setChatArea(start.x + dx, start.y + dy, start.w, start.h)
        }

        onReleased: function (mouse) {
            mode = ""
            hover = pick(mouse.x, mouse.y)
        }

        onCanceled: mode = ""

        onExited: {
            if (mode === "")
                hover = null
        }

        onDoubleClicked: function (mouse) {
            const v = stage.v
            if (!v)
                return
            const picked = pick(mouse.x, mouse.y)
            if (!picked)
                return
            if (picked.kind === "cam")
                v.setCam(0, 0, 0)
            else
                v.setChatArea(0, 0, 0, 0)
        }

        // Every wheel event over the preview is taken, so the page behind
        // does not scroll here. A purely sideways movement (a touchpad's
        // horizontal scroll) resizes nothing.
        onWheel: function (wheel) {
            wheel.accepted = true
            const v = stage.v
            if (!v || wheel.angleDelta.y === 0)
                return
            const target = hover ? hover : pick(wheel.x, wheel.y)
            if (!target)
                return
            const k = wheel.angleDelta.y > 0 ? 1.08 : 1 / 1.08
            const cx = target.x + target.w / 2
            const cy = target.y + target.h / 2
            if (target.kind === "cam") {
                const w = stage.clamp(target.w * k, 0.08, 1)
                const h = w * (stage.width / Math.max(1, stage.height)) / stage.camAspect
                v.setCam(cx - w / 2, cy - h / 2, w)
            } else {
                const w = stage.clamp(target.w * k, 0.15, 1)
                const h = stage.clamp(target.h * k, 0.1, 0.9)
                v.setChatArea(cx - w / 2, cy - h / 2, w, h)
            }
            hover = pick(wheel.x, wheel.y)
        }

        // The hovered box as it was when it was picked: during a drag the
        // highlight stays where the box was at the press.
        Rectangle {
            objectName: "verticalHighlight"
            visible: drag.hover !== null
            x: drag.hover ? drag.hover.x * stage.width : 0
            y: drag.hover ? drag.hover.y * stage.height : 0
            width: drag.hover ? drag.hover.w * stage.width : 0
            height: drag.hover ? drag.hover.h * stage.height : 0
            color: "transparent"
            radius: 4
            border.width: 2
            border.color: Theme.accent
            opacity: drag.mode !== "" ? 1 : 0.7
        }

        Text {
            objectName: "verticalHint"
            anchors.centerIn: parent
            width: stage.width - 24
            visible: !app.attached || view.status !== ""
            text: !app.attached ? qsTr("Attach to a game to see the vertical view") : view.status
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.pixelSize: 13
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
