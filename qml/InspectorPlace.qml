import QtQuick
import QtQuick.Layouts
import Korvel
import "StudioModel.js" as StudioModel

// Where a caption or visual layer stands and how it comes and goes: the
// nine cells that put its centre on an anchor point, and its entrance.
Column {
    id: block

    required property var ins

    spacing: 10

    Lbl { text: qsTr("POSITION") }
    RowLayout {
        width: parent.width
        spacing: 12
        Grid {
            objectName: "positionGrid"
            columns: 3
            spacing: 4
            Repeater {
                model: 9
                Rectangle {
                    id: cell
                    required property int index
                    readonly property int n: index + 1
                    readonly property bool on: StudioModel.cellOn(block.ins.ly, n)
                    objectName: "cell" + n
                    width: 30
                    height: 20
                    radius: 5
                    border.width: 1
                    border.color: Theme.border
                    color: on ? Theme.accent : (cellMouse.containsMouse ? Theme.surfaceHover : Theme.surface)
                    function place() {
                        const p = StudioModel.cellPoint(n)
                        block.ins.set({ cx: p.px, cy: p.py })
                    }
                    MouseArea {
                        id: cellMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: cell.place()
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Position " + n
                    Accessible.onPressAction: cell.place()
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Or drag it on the picture")
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Theme.textMuted
        }
    }

    Lbl { text: qsTr("IN / OUT") }
    Seg {
        objectName: "animSeg"
        options: [["none", qsTr("Cut")], ["fade", qsTr("Fade")]]
        value: block.ins.ly && typeof block.ins.ly.anim === "string" && block.ins.ly.anim !== "" ? block.ins.ly.anim : "none"
        accessiblePrefix: "Animation "
        onPicked: v => block.ins.set({ anim: v })
    }
}
