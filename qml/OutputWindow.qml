// The attached game live with the overlay's cards and crosshair laid over it
// at their places on the game. Two instances exist: the Output window (the
// "sharing window" that the user shares in a call or streaming tool) and,
// with exportMode, the capture window, the scene that screenshots,
// recordings and streams take their picture from when the screen cannot be
// used. Neither shows or hides itself: the root shows the Output window on
// request and the controller parks it when it is minimised; the capture path
// shows, sizes, places and hides the capture window.
//
// Every pixel reaches viewers or the file, so there is no button or text over
// the picture; the Output window shows a status only while there is no game
// picture, the capture window never.
import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvel.Native

Window {
    id: out

    required property Window overlay
    // Set once by the creator.
    property bool exportMode: false
    // The first-show sizing has been done.
    property bool sized: false

    // The part of the game shown, as fractions of its client area: the part
    // the capture path captures now; in the Output window only while
    // "Output window uses the crop" is on.
    readonly property rect cropRect: {
        if (!app.capture)
            return Qt.rect(0, 0, 1, 1)
        if (!exportMode && !(app.crop && app.crop.output))
            return Qt.rect(0, 0, 1, 1)
        return app.capture.crop
    }
    readonly property bool cropped: cropRect.width < 0.9999 || cropRect.height < 0.9999
    // The game's own pixels inside cropRect; 1 x 1 before the first frame.
    readonly property size srcPx: {
        const s = view.sourceSize
        if (!(s.width > 0 && s.height > 0))
            return Qt.size(1, 1)
        return Qt.size(Math.max(1, Math.round(s.width * cropRect.width)),
                       Math.max(1, Math.round(s.height * cropRect.height)))
    }
    readonly property bool linkOn: app.link ? app.link.active === true : false

    readonly property real overlayWidth: overlay ? overlay.width : 0
    readonly property real overlayHeight: overlay ? overlay.height : 0

    // The capture window stays out of the window manager's hands (on X a
    // managed window cannot lie fully beyond the desktop's edge).
    readonly property int captureFlags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
                                        | Qt.WindowTransparentForInput
                                        | (Qt.platform.os === "linux" ? Qt.X11BypassWindowManagerHint : 0)

    flags: exportMode ? captureFlags : Qt.Window
    title: exportMode ? "KORVEL capture"
                      : (app.attached ? qsTr("KORVEL — %1").arg(app.attachedTitle) : "KORVEL")
    width: 1280
    height: 720
    // The capture path sizes the capture window to the planned picture,
    // which can be as small as 16 pixels a side.
    minimumWidth: exportMode ? 1 : 320
    minimumHeight: exportMode ? 1 : 180
    color: "black"
    visible: false

    Material.theme: Material.Dark
    Material.accent: Theme.accent

    // First show of the Output window: the game at 1:1 where the desktop has
    // room, each side capped at 90 % of the available desktop. Waits while no
    // game is placed (overlay 160 or narrower); later shows keep the size the
    // user gave the window.
    onVisibleChanged: function (shown) {
        if (!shown || out.sized || out.exportMode || out.overlayWidth <= 160)
            return
        out.sized = true
        out.width = Math.min(out.overlayWidth, 0.9 * Screen.desktopAvailableWidth)
        out.height = Math.min(out.overlayHeight, 0.9 * Screen.desktopAvailableHeight)
    }

    // 1. The game. In the capture window it is drawn at its own pixel size
    // into a layer and resampled onto the window; that layer and its effect
    // are made once and never switched off (the render thread must not see
    // them removed while the game view's texture feeds them). In the Output
    // window the game view draws straight into the window.
    Item {
        id: gameLayer
        objectName: "gameLayer"
        anchors.fill: parent

        readonly property real dpr: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        readonly property real physW: view.contentRect.width * dpr
        // Within 2 physical pixels counts as the same size (the drawn width
        // comes out of a division and may miss a whole number by a hair).
        readonly property bool resample: out.exportMode && view.sourceSize.width > 16
                                         && Math.abs(physW - out.srcPx.width) > 2 + 1e-6
        readonly property bool upscaling: resample && physW > out.srcPx.width
        readonly property real sharpness: upscaling ? 0.5 : 0

        layer.enabled: out.exportMode
        layer.textureSize: out.srcPx
        layer.smooth: true
        layer.mipmap: out.exportMode
        layer.effect: out.exportMode ? upscaleFx : null

        onUpscalingChanged: {
            if (out.exportMode)
                console.info("KORVEL capture: game " + out.srcPx.width + "x" + out.srcPx.height + " drawn at "
                             + Math.round(physW) + " px wide · upscale " + (upscaling ? "true" : "false"))
        }

        GameView {
            id: view
            objectName: "gameView"
            anchors.fill: parent
            targetId: app.attachedId
            // A parked Output window counts as shown.
            active: out.visible
            sourceRect: out.cropRect
            // Clips and screenshots carry no pointer, except while the Link
            // is on and friends are to see it; the Output window follows its
            // own switch.
            captureCursor: out.exportMode ? (out.linkOn && app.linkShowCursor === true)
                                          : app.outputShowCursor === true

            layer.enabled: view.hdr
            layer.format: ShaderEffectSource.RGBA16F
            layer.smooth: true
            layer.effect: tonemapFx

            onFpsChanged: {
                if (out.exportMode && app.capture && app.capture.recording)
                    console.info("capture game fps: " + fps)
            }
        }
    }

    // 2. The cards and the crosshair, in the overlay's logical coordinates,
    // scaled onto the picture, so that every card has the same place and
    // size relative to the game as on the game itself.
    Item {
        id: stage
        objectName: "stage"
        x: view.contentRect.x
        y: view.contentRect.y
        width: Math.max(1, out.overlayWidth * out.cropRect.width)
        height: Math.max(1, out.overlayHeight * out.cropRect.height)
        transformOrigin: Item.TopLeft
        scale: view.contentRect.width / width
        clip: out.cropped
        // With the Link on and the cards private, the capture window (and
        // with it every clip and stream made meanwhile) carries no cards.
        visible: view.contentRect.width > 0 && view.status === ""
                 && !(out.exportMode && out.linkOn && !app.linkShareCards)

        // The whole game in stage coordinates.
        Item {
            id: gameBox
            objectName: "gameBox"
            x: -out.cropRect.x * out.overlayWidth
            y: -out.cropRect.y * out.overlayHeight
            width: Math.max(1, out.overlayWidth)
            height: Math.max(1, out.overlayHeight)
        }

        OverlayCards {
            id: cards
            objectName: "outputCards"
            // The cards move with the crop frame while they are kept inside it.
            readonly property bool inCrop: (app.crop ? app.crop.cardsInside === true : false) && out.cropped

            x: inCrop ? 0 : gameBox.x
            y: inCrop ? 0 : gameBox.y
            width: inCrop ? stage.width : gameBox.width
            height: inCrop ? stage.height : gameBox.height
            interactive: false
            camMirrorFrom: out.overlay ? (out.overlay.camView || null) : null
            gameArea: gameBox
            baseScale: Math.max(0.5, gameBox.height / 720)
            contents: out.overlay && out.overlay.cardContents ? out.overlay.cardContents : ({})
        }

        // Centred on the whole game, also when the crop leaves the centre out.
        CrosshairView {
            id: crosshair
            objectName: "outputCrosshair"
            x: gameBox.x + (gameBox.width - width) / 2
            y: gameBox.y + (gameBox.height - height) / 2
        }
    }

    // 3. The status while there is no game picture (Output window only).
    Column {
        id: status
        objectName: "status"
        anchors.centerIn: parent
        spacing: 8
        visible: !out.exportMode && (view.status !== "" || !app.attached)

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "res/korvel.svg"
            sourceSize: Qt.size(128, 128)
            width: 64
            height: 64
        }
        Label {
            id: statusLabel
            objectName: "statusLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            // Within the window, on more lines where it is narrow.
            width: Math.min(implicitWidth, out.width - 32)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            color: Theme.textMuted
            text: app.attached ? view.status : qsTr("Attach to a game first (tray menu › Attach to game…)")
        }
    }

    Component {
        id: upscaleFx
        ShaderEffect {
            objectName: "upscaleEffect"
            readonly property size srcSize: out.srcPx
            readonly property real sharpness: gameLayer.sharpness
            fragmentShader: "res/shaders/upscale.frag.qsb"
        }
    }

    Component {
        id: tonemapFx
        ShaderEffect {
            objectName: "tonemapEffect"
            readonly property real sdrScale: view.sdrWhite > 0 ? 80 / view.sdrWhite : 1
            fragmentShader: "res/shaders/tonemap.frag.qsb"
        }
    }

    Component.onCompleted: {
        if (exportMode)
            app.registerExport(out)
        else
            app.registerOutput(out)
    }
}
