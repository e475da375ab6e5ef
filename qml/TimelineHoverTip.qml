import QtQuick
import Qt5Compat.GraphicalEffects
import Korvel
import "TimelineStrip.js" as TimelineStrip

// The hover card of the timeline `st`: while the pointer is over the video
// lane (`st.hoverMs` 0 or more), the frame under it above the lane (the
// sheet's tile, or one decoded frame before the sheet), its time and an
// arrow down to the pointer; and the accent lead line on the lane. Fills the
// timeline; takes no pointer input.
Item {
    id: box

    required property var st
    readonly property var page: st.page

    // The lead line on the lane's upper part, under the card.
    Rectangle {
        objectName: "leadLine"
        visible: hoverTip.on
        x: box.st.hoverX - 1
        y: box.st.hoverLaneY
        width: 2
        height: box.st.rowH
        radius: 1
        color: Theme.accent

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: -3
            width: 8
            height: 8
            radius: 4
            color: Theme.accent
        }
    }

    Item {
        id: hoverTip
        objectName: "hoverTip"
        z: 1

        readonly property bool on: box.st.hoverMs >= 0 && box.page.hasSel
        readonly property real imgW: TimelineStrip.kCardW
        readonly property real tileAr: stripImg.status === Image.Ready && box.st.stripCount > 0
                                       && stripImg.implicitHeight > 0
                                       ? (stripImg.implicitWidth / box.st.stripCols)
                                         / (stripImg.implicitHeight / stripImg.rows)
                                       : 0
        readonly property real imgH: TimelineStrip.cardH(tileAr, box.page.hasSel ? box.page.sel.mediaWidth : 0,
                                                         box.page.hasSel ? box.page.sel.mediaHeight : 0)

        width: imgW
        height: imgH + 10
        x: TimelineStrip.cardX(box.width, box.st.hoverX)
        y: box.st.hoverLaneY - (imgH + 10) - 4
        opacity: on ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
        }

        // The arrow: a rotated square whose lower half shows under the card.
        Rectangle {
            objectName: "tipArrow"
            x: TimelineStrip.arrowX(hoverTip.width, hoverTip.x, box.st.hoverX)
            y: card.height - 7
            width: 12
            height: 12
            rotation: 45
            color: "#0b0f14"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.16)
        }

        Rectangle {
            id: shadowShape
            width: card.width
            height: card.height
            radius: 12
            color: "black"
            visible: false
        }
        DropShadow {
            anchors.fill: shadowShape
            source: shadowShape
            radius: 18
            samples: 37
            verticalOffset: 6
            color: Qt.rgba(0, 0, 0, 0.55)
            transparentBorder: true
        }

        Rectangle {
            id: card
            objectName: "tipCard"
            width: hoverTip.imgW
            height: hoverTip.imgH
            radius: 12
            color: "#0b0f14"

            Item {
                id: hoverImg
                objectName: "hoverImg"
                anchors.fill: parent
                clip: true
                layer.enabled: true
                layer.effect: OpacityMask { maskSource: tipMask }

                Image {
                    id: stripImg
                    objectName: "stripImg"
                    readonly property int rows: TimelineStrip.rows(box.st.stripCount, box.st.stripCols)
                    readonly property real k: implicitWidth > 0 ? card.width / (implicitWidth / box.st.stripCols) : 1
                    source: box.st.stripUrl
                    asynchronous: true
                    cache: false
                    smooth: true
                    width: implicitWidth * k
                    height: implicitHeight * k
                    x: -(box.st.stripIdx % box.st.stripCols) * card.width
                    y: -Math.floor(box.st.stripIdx / box.st.stripCols) * (implicitHeight / rows) * k
                    visible: status === Image.Ready && box.st.stripUrl !== ""
                }
                Image {
                    objectName: "tipFrame"
                    anchors.fill: parent
                    visible: !stripImg.visible
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: 384
                    source: !stripImg.visible && box.st.hoverMs >= 0 && box.st.thumbBase !== ""
                            ? box.st.thumbBase + box.st.hoverMs : ""
                }
            }
            Rectangle {
                id: tipMask
                width: card.width
                height: card.height
                radius: 12
                color: "black"
                visible: false
                layer.enabled: true
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 40
                radius: 12
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
                }
            }

            Rectangle {
                objectName: "tipChip"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: tipTime.implicitWidth + 18
                height: 22
                radius: 11
                color: Qt.rgba(0.04, 0.06, 0.08, 0.82)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.14)

                Text {
                    id: tipTime
                    objectName: "tipTime"
                    anchors.centerIn: parent
                    text: box.page.fmt1(box.st.hoverMs)
                    font.pixelSize: 12
                    font.bold: true
                    color: "white"
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.16)
            }
        }
    }
}
