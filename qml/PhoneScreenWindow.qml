// The paired phone's screen (a game played on the phone) in a window of its
// own, lent to the PC through KORVEL Deck. The controller attaches it as the
// game, so this window decides the frame that recordings, Instant Replay, Go
// Live, the Link and the Output window see: a portrait picture in a 16:9
// frame with blurred or black sides, or in the phone's own shape; drawn one
// screen pixel per phone pixel, sharpened, or enlarged with sharpening.
import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import QtMultimedia

Window {
    id: win
    objectName: "phoneScreenWindow"

    readonly property QtObject scr: app.phoneScreen
    readonly property bool live: scr !== null && scr.state === "live"
    readonly property string fit: app.phoneFit
    readonly property size pic: scr !== null ? scr.videoSize : Qt.size(0, 0)
    readonly property bool portrait: pic.width > 0 && pic.height > pic.width
    // A 16:9 frame around a portrait picture.
    readonly property bool wide: portrait && fit !== "tall"
    readonly property string up: app.phoneUpscale
    readonly property real upMul: up === "2" ? 2 : up === "1.5" ? 1.5 : 1
    readonly property real sharp: up === "off" ? 0 : up === "sharpen" ? 0.4 : 0.5
    // The largest rectangle of the picture's shape inside the window.
    readonly property real picW: pic.width > 0 ? Math.min(width, height * pic.width / pic.height) : width
    readonly property real picH: pic.width > 0 ? Math.min(height, width * pic.height / pic.width) : height
    // The picture size and the fit/upscale key of the last fitting.
    property size lastSize: Qt.size(0, 0)
    property string lastFit: ""
    // The available area of the whole desktop and the pixel ratio the
    // window is fitted with.
    property real availableWidth: Screen.desktopAvailableWidth
    property real availableHeight: Screen.desktopAvailableHeight
    property real pixelRatio: Screen.devicePixelRatio

    title: scr !== null && scr.phone !== "" ? qsTr("KORVEL Phone screen — %1").arg(scr.phone)
                                            : qsTr("KORVEL Phone screen")
    width: 405
    height: 720
    minimumWidth: 180
    minimumHeight: 180
    color: "black"
    visible: false

    Material.theme: Material.Dark
    Material.accent: Theme.accent

    // 1. The sides: the picture as drawn, blurred, darkened and a little
    // more saturated, scaled to cover the window with its soft edges
    // outside it.
    BlurredCopy {
        objectName: "phoneScreenBackground"
        anchors.centerIn: parent
        width: picBox.width
        height: picBox.height
        transformOrigin: Item.Center
        scale: Math.max(win.height / Math.max(1, height), win.width / Math.max(1, width)) * 1.05
        visible: win.wide && win.fit === "blur" && win.lastSize.width > 0
        source: picBox
        brightness: -0.3
        saturation: 0.2
        colourName: "phoneScreenBackgroundColour"
    }

    // 2. The picture, drawn at the source's own pixel size into a layer and
    // resampled and sharpened from there, or scaled by the video item itself
    // with the upscale off.
    Item {
        id: picBox
        objectName: "phoneScreenPicture"
        anchors.centerIn: parent
        width: Math.max(1, Math.round(win.picW))
        height: Math.max(1, Math.round(win.picH))
        layer.enabled: win.sharp > 0 && win.pic.width > 0
        layer.textureSize: Qt.size(Math.max(1, win.pic.width), Math.max(1, win.pic.height))
        layer.smooth: true
        layer.mipmap: false
        layer.effect: upscaleFx

        VideoOutput {
            id: video
            objectName: "phoneScreenVideo"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
        }
    }

    Component {
        id: upscaleFx
        ShaderEffect {
            objectName: "phoneScreenUpscale"
            readonly property size srcSize: Qt.size(Math.max(1, win.pic.width), Math.max(1, win.pic.height))
            readonly property real sharpness: win.sharp
            fragmentShader: "res/shaders/upscale.frag.qsb"
        }
    }

    // 3. The status, until a picture has fitted the window.
    Column {
        objectName: "phoneScreenStatus"
        anchors.centerIn: parent
        width: win.width - 40
        spacing: 10
        visible: !win.live && win.lastSize.width === 0

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "res/icons/phone.svg"
            sourceSize: Qt.size(64, 64)
            width: 44
            height: 44
            opacity: 0.7
        }
        Label {
            objectName: "phoneScreenState"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 15
            text: {
                if (win.scr === null)
                    return qsTr("This build has no phone screen")
                if (win.scr.state === "connecting")
                    return qsTr("Connecting to %1…").arg(win.scr.phone)
                if (win.scr.state === "waiting")
                    return qsTr("Waiting for %1…").arg(win.scr.phone)
                return qsTr("Open KORVEL Deck on your phone and tap Share phone screen")
            }
        }
        Label {
            objectName: "phoneScreenHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.pixelSize: 12
            visible: win.scr !== null && win.scr.state === "off"
            text: qsTr("Play a game on the phone — this window is the game. Record, Instant Replay, Go Live and Link work on it like any game; the phone's game sound goes to the Game track.")
        }
    }

    // Sizes the window to the picture: with the fit and the upscale, inside
    // the desktop's room. Without force, the same picture and key again
    // leave a size the user chose alone.
    function fitToPicture(force) {
        if (scr === null)
            return
        const s = scr.videoSize
        if (!(s.width > 0 && s.height > 0))
            return
        const key = fit + "/" + up
        if (force !== true && s.width === lastSize.width && s.height === lastSize.height && key === lastFit)
            return
        lastSize = Qt.size(s.width, s.height)
        lastFit = key
        let aw = s.width
        let ah = s.height
        if (s.height > s.width && fit !== "tall") {
            aw = 16
            ah = 9
        }
        const dpr = pixelRatio > 0 ? pixelRatio : 1
        const maxH = availableHeight - 40
        const maxW = availableWidth - 16
        let h = Math.min(maxH, s.height / dpr * upMul)
        let w = h * aw / ah
        if (w > maxW) {
            w = maxW
            h = w * ah / aw
        }
        width = Math.round(w)
        height = Math.round(h)
        console.info("KORVEL phone screen window: picture " + s.width + "x" + s.height + " · fit " + fit
                     + " · upscale " + up + " → " + Math.round(w * dpr) + "x" + Math.round(h * dpr) + " px ("
                     + Math.round(w) + "x" + Math.round(h) + " logical, dpr " + dpr + ")")
    }

    onFitChanged: fitToPicture(true)
    onUpChanged: fitToPicture(true)

    Connections {
        target: win.scr
        function onChanged() { win.fitToPicture() }
    }

    // Closing ends the native window (a hidden one would stay attached with
    // its overlay over whatever lies behind it); the share keeps running.
    onClosing: console.info("KORVEL phone screen window: closed by user (share keeps running — Settings › Phone › Show window brings it back and re-attaches)")

    Component.onCompleted: {
        if (scr !== null)
            scr.setSink(video.videoSink)
        app.registerPhoneScreen(win)
        fitToPicture()
    }
}
