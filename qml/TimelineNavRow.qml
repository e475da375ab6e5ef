import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Korvel

// The left part of the timeline's bottom row, under the lane heads: back and
// forward by half a view, the range the lanes show and the Follow switch,
// which decides whether the view pages along while the clip plays.
Item {
    id: nav

    required property var st

    width: st.headW
    height: 40

    Row {
        anchors.verticalCenter: parent.verticalCenter
        height: 30
        spacing: 6

        Rectangle {
            objectName: "navFrame"
            width: navRow.implicitWidth + 2
            height: 30
            radius: 9
            color: Theme.surfaceRaised
            border.width: 1
            border.color: Theme.border

            Row {
                id: navRow
                objectName: "navRow"
                x: 1
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                TimelineButtons.PillIcon {
                    objectName: "navBack"
                    w: 32
                    icon: "res/icons/nav-left.svg"
                    accessibleName: qsTr("Scroll timeline left")
                    tip: qsTr("Back half a view   Shift + wheel")
                    enabled: nav.st.zoom > 1 && nav.st.v0 > nav.st.t0 + 1
                    onClicked: nav.st.panBy(-0.5)
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 28
                    color: Theme.border
                }
                TimelineButtons.PillIcon {
                    objectName: "navForward"
                    w: 32
                    icon: "res/icons/nav-right.svg"
                    accessibleName: qsTr("Scroll timeline right")
                    tip: qsTr("Forward half a view   Shift + wheel")
                    enabled: nav.st.zoom > 1 && nav.st.v1 < nav.st.t1 - 1
                    onClicked: nav.st.panBy(0.5)
                }
            }
        }

        Column {
            objectName: "navRange"
            width: nav.st.headW - 69 - 32 - 12 - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Label {
                text: qsTr("SHOWING")
                font.pixelSize: 9
                font.weight: Font.Bold
                font.letterSpacing: 0.9
                color: Theme.textMuted
            }
            Label {
                objectName: "navRangeText"
                text: nav.st.page.fmt1(nav.st.v0) + " – " + nav.st.page.fmt1(nav.st.v1)
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }

        Rectangle {
            id: followBtn
            objectName: "followBtn"
            readonly property bool on: nav.st.studioPrefs.follow

            function flip() { nav.st.studioPrefs.follow = !nav.st.studioPrefs.follow }

            width: 32
            height: 30
            radius: 9
            color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, fbMouse.containsMouse ? 0.26 : 0.16)
                      : fbMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
            border.width: 1
            border.color: on ? Theme.accent : Theme.border

            Image {
                id: followIcon
                anchors.centerIn: parent
                width: 16
                height: 16
                source: "res/icons/follow.svg"
                sourceSize: Qt.size(32, 32)
                visible: false
            }
            ColorOverlay {
                objectName: "followIcon"
                anchors.fill: followIcon
                source: followIcon
                color: followBtn.on ? Theme.accent : Theme.textMuted
            }
            MouseArea {
                id: fbMouse
                objectName: "fbMouse"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: followBtn.flip()
            }
            ToolTip.visible: fbMouse.containsMouse
            ToolTip.delay: 500
            ToolTip.text: on ? qsTr("Follow the playhead: on — the timeline pages along while playing")
                             : qsTr("Follow the playhead: off — the view stays put while playing")

            Accessible.role: Accessible.CheckBox
            Accessible.name: qsTr("Follow the playhead")
            Accessible.checkable: true
            Accessible.checked: on
            Accessible.onToggleAction: flip()
            Accessible.onPressAction: flip()
        }
    }
}
