import QtQuick
import QtQuick.Controls
import Korvel

// The timeline's second row: the zoom pill above the lane heads (zoom out,
// the logarithmic zoom slider, zoom in, the level and Fit), and from headW
// on the time ruler. The pill only shows and changes the timeline's zoom,
// through setZoom and fit.
Item {
    id: row

    required property var st

    Rectangle {
        id: zoomPill
        objectName: "zoomPill"
        anchors.verticalCenter: parent.verticalCenter
        width: zoomRow.width + 2
        height: 30
        radius: 9
        color: Theme.surfaceRaised
        border.width: 1
        border.color: zsMouse.pressed ? Theme.accent : Theme.border

        Row {
            id: zoomRow
            objectName: "zoomRow"
            x: 1
            anchors.verticalCenter: parent.verticalCenter

            TimelineButtons.PillIcon {
                objectName: "zoomOut"
                anchors.verticalCenter: parent.verticalCenter
                icon: "res/icons/zoom-out.svg"
                accessibleName: qsTr("Zoom out")
                tip: qsTr("Zoom out   −   or Ctrl + wheel")
                enabled: row.st.zoom > 1
                onClicked: row.st.setZoom(row.st.zoom / 1.5)
            }
            Item {
                id: zoomSlider
                objectName: "zoomSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: 70
                height: 28
                readonly property real pos: row.st.maxZoom > 1 ? Math.log(row.st.zoom) / Math.log(row.st.maxZoom) : 0
                readonly property real hx: 6 + pos * (width - 12)
                readonly property bool zoomed: row.st.zoom > 1

                Accessible.role: Accessible.Slider
                Accessible.name: qsTr("Timeline zoom")

                function zoomAt(x) {
                    const f = Math.max(0, Math.min(1, (x - 6) / (width - 12)))
                    row.st.setZoom(Math.pow(row.st.maxZoom, f))
                }

                Rectangle {
                    objectName: "zsTrack"
                    x: 4
                    width: zoomSlider.width - 8
                    height: 3
                    radius: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.border
                }
                Rectangle {
                    objectName: "zsFill"
                    visible: zoomSlider.zoomed
                    x: 4
                    width: zoomSlider.hx - 4
                    height: 3
                    radius: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.accent
                }
                Rectangle {
                    objectName: "zsHalo"
                    visible: zoomSlider.zoomed || zsMouse.pressed
                    width: zsMouse.pressed ? 23 : 19
                    height: width
                    radius: width / 2
                    x: zoomSlider.hx - width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                }
                Rectangle {
                    objectName: "zsHandle"
                    width: zsMouse.pressed ? 15 : 13
                    height: width
                    radius: width / 2
                    x: zoomSlider.hx - width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: zoomSlider.zoomed || zsMouse.containsMouse ? "white" : Theme.text
                }
                MouseArea {
                    id: zsMouse
                    objectName: "zsMouse"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onPressed: mouse => zoomSlider.zoomAt(mouse.x)
                    onPositionChanged: mouse => {
                        if (pressed)
                            zoomSlider.zoomAt(mouse.x)
                    }
                }
            }
            TimelineButtons.PillIcon {
                objectName: "zoomIn"
                anchors.verticalCenter: parent.verticalCenter
                icon: "res/icons/zoom-in.svg"
                accessibleName: qsTr("Zoom in")
                tip: qsTr("Zoom in   =   or Ctrl + wheel")
                enabled: row.st.zoom < row.st.maxZoom
                onClicked: row.st.setZoom(row.st.zoom * 1.5)
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 18
                color: Theme.border
            }
            Item {
                objectName: "zoomLevel"
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 28
                Accessible.role: Accessible.StaticText
                Accessible.name: "Timeline view " + row.st.page.fmt1(row.st.v0) + " to " + row.st.page.fmt1(row.st.v1)
                                 + " zoom " + row.st.zoomText
                Text {
                    anchors.centerIn: parent
                    text: row.st.zoomText
                    font.pixelSize: 12
                    font.bold: true
                    color: row.st.zoom > 1 ? Theme.accent : Theme.textMuted
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 18
                color: Theme.border
            }
            TimelineButtons.PillIcon {
                objectName: "zoomFit"
                anchors.verticalCenter: parent.verticalCenter
                icon: "res/icons/zoom-fit.svg"
                label: qsTr("Fit")
                accessibleName: qsTr("Zoom to fit")
                tip: qsTr("Whole clip   \\")
                enabled: row.st.zoom > 1
                onClicked: row.st.fit()
            }
        }

        // The drag tip, over the pill while the slider is held.
        Rectangle {
            objectName: "zsTipBox"
            visible: zsMouse.pressed
            z: 10
            height: 24
            radius: 7
            width: zsTip.implicitWidth + 16
            x: zoomRow.x + zoomSlider.x + zoomSlider.hx - width / 2
            y: -24 - 6
            color: Theme.accent
            Text {
                id: zsTip
                objectName: "zsTip"
                anchors.centerIn: parent
                text: row.st.zoomText + " · " + (row.st.vspan < 10000 ? (row.st.vspan / 1000).toFixed(1)
                                                                       : Math.round(row.st.vspan / 1000)) + " s shown"
                font.pixelSize: 11
                font.bold: true
                color: Theme.accentText
            }
        }
    }

    TimelineRuler {
        id: ruler
        objectName: "ruler"
        st: row.st
        x: row.st.headW
        width: row.width - x
        height: row.height
    }
}
