// The red pill at the foot of the settings window's rail while a recording
// runs: the running time and a click that stops it from any page. In the
// folded rail only a red circle around the blinking dot remains.
import QtQuick
import QtQuick.Controls
import QtQuick.Window

Rectangle {
    id: pill

    property var win: null
    readonly property bool rec: !!app.capture && app.capture.recording === true
    readonly property bool folded: !!win && win.navFolded

    visible: rec
    implicitHeight: 44
    implicitWidth: 44
    radius: 22
    color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.18)
    border.width: 1
    border.color: Theme.danger

    Accessible.role: Accessible.Button
    Accessible.name: recText.text
    Accessible.onPressAction: if (app.capture) app.capture.toggleRecording()

    Row {
        anchors.centerIn: parent
        spacing: 10

        Rectangle {
            objectName: "recDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            radius: 6
            color: Theme.danger

            // Only while it can be seen: a running animation anywhere makes
            // every shown window of the program draw at the screen's rate.
            SequentialAnimation on opacity {
                objectName: "recBlink"
                running: pill.rec && pill.visible && pill.Window.window !== null && pill.Window.window.visible
                loops: Animation.Infinite
                NumberAnimation { to: 0.3; duration: 600 }
                NumberAnimation { to: 1; duration: 600 }
            }
        }
        Label {
            id: recText
            objectName: "recText"
            visible: !pill.folded
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("REC %1 · Stop").arg(pill.win ? pill.win.mmss(app.capture ? app.capture.seconds : 0) : "0:00")
            font.pixelSize: 14
            font.bold: true
            color: Theme.text
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: if (app.capture) app.capture.toggleRecording()
    }
}
