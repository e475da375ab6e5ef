// The paired phone's camera in a window of its own, lent to the PC through
// KORVEL Deck. The picture fills the window; a real window, so the
// controller can attach it like a game and every card, recording and the
// Link work on the phone's camera. Text shows only until a picture came.
import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import QtMultimedia

Window {
    id: win
    objectName: "phoneCameraWindow"

    readonly property QtObject cam: app.phoneCam
    readonly property bool live: cam !== null && cam.state === "live"
    // The last picture size the window was fitted to; never cleared.
    property size lastSize: Qt.size(0, 0)
    // The available area of the whole desktop the window is fitted in.
    property real availableWidth: Screen.desktopAvailableWidth
    property real availableHeight: Screen.desktopAvailableHeight

    title: cam !== null && cam.phone !== "" ? qsTr("KORVEL Phone camera — %1").arg(cam.phone)
                                            : qsTr("KORVEL Phone camera")
    width: 405
    height: 720
    minimumWidth: 180
    minimumHeight: 180
    color: "black"
    visible: false

    Material.theme: Material.Dark
    Material.accent: Theme.accent

    VideoOutput {
        id: video
        objectName: "phoneCameraVideo"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    Column {
        objectName: "phoneCameraStatus"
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
            objectName: "phoneCameraState"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 15
            text: {
                if (win.cam === null)
                    return qsTr("This build has no phone camera")
                if (win.cam.state === "connecting")
                    return qsTr("Connecting to %1…").arg(win.cam.phone)
                if (win.cam.state === "waiting")
                    return qsTr("Waiting for %1…").arg(win.cam.phone)
                return qsTr("Open KORVEL Deck on your phone and tap Phone camera")
            }
        }
        Label {
            objectName: "phoneCameraHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.pixelSize: 12
            visible: win.cam !== null && win.cam.state === "off"
            text: qsTr("Same Wi-Fi gives the sharpest picture. Then attach this window like a game to record, go live or share it on Link.")
        }
    }

    // The window takes the picture's shape when a picture of a new size
    // arrives: at most 720 high and 80 % of the desktop's room; the same
    // size again leaves a size the user chose alone.
    function sizeToPicture() {
        if (cam === null)
            return
        const s = cam.videoSize
        if (!(s.width > 0 && s.height > 0))
            return
        if (s.width === lastSize.width && s.height === lastSize.height)
            return
        lastSize = Qt.size(s.width, s.height)
        const maxH = 0.8 * availableHeight
        const maxW = 0.8 * availableWidth
        let h = Math.min(maxH, 720)
        let w = h * s.width / s.height
        if (w > maxW) {
            w = maxW
            h = w * s.height / s.width
        }
        width = Math.round(w)
        height = Math.round(h)
    }

    Connections {
        target: win.cam
        function onChanged() { win.sizeToPicture() }
    }

    Component.onCompleted: {
        if (cam !== null)
            cam.setSink(video.videoSink)
        app.registerPhoneCamera(win)
    }
}
