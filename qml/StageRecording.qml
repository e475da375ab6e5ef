import QtQuick
import Korvel

// What the stage shows over everything while a voice-over or camera take is
// under way: the 3-2-1 countdown disc over the picture, the REC badge with
// its blinking dot, the take's time and the microphone's level while it
// records, and the reminder to wear headphones. It follows the page's
// recording state and takes no mouse: clicks reach the stage below.
Item {
    id: rec

    required property var page
    // The stage's picture area, in this item's coordinates (it fills the
    // stage).
    required property Item content

    readonly property var studio: page ? page.studio : null
    readonly property string mode: page && page.recMode ? page.recMode : ""
    readonly property int recordMs: studio ? studio.recordMs : 0
    readonly property real level: studio ? studio.recordLevel : -90
    // The level bar: 1.5 px a dB from -60 dB (empty) to 0 dB (full).
    readonly property real barW: 90 * Math.min(1, Math.max(0, (level + 60) / 60))
    readonly property color barColor: level > -6 ? Theme.danger : level > -18 ? Theme.warning : Theme.success

    Rectangle {
        objectName: "countdownDisc"
        visible: rec.mode !== "" && rec.page.countdown > 0
        x: rec.content.x + (rec.content.width - width) / 2
        y: rec.content.y + (rec.content.height - height) / 2
        width: 120
        height: 120
        radius: 60
        color: Qt.rgba(0, 0, 0, 0.6)
        border.width: 3
        border.color: Theme.danger
        Accessible.role: Accessible.StaticText
        Accessible.name: "Record countdown " + rec.page.countdown

        Text {
            anchors.centerIn: parent
            text: rec.page.countdown
            font.pixelSize: 56
            font.weight: Font.Black
            color: "white"
        }
    }

    Rectangle {
        objectName: "recBadge"
        visible: !!rec.page && rec.page.recording === true
        x: rec.content.x + 14
        y: 12
        width: badgeRow.width + 24
        height: 34
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.7)
        border.width: 1
        border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.6)
        Accessible.role: Accessible.StaticText
        Accessible.name: "Recording " + Math.round(rec.recordMs)

        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 10

            Rectangle {
                id: dot
                objectName: "recDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: Theme.danger

                SequentialAnimation on opacity {
                    running: !!rec.page && rec.page.recording === true
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.3; duration: 500 }
                    NumberAnimation { to: 1; duration: 500 }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "REC"
                font.pixelSize: 13
                font.weight: Font.Black
                font.letterSpacing: 1
                color: "#ff8a8a"
            }
            // DejaVu Sans's digits are all one width, so the time does not
            // jitter as it counts.
            Text {
                objectName: "recTime"
                anchors.verticalCenter: parent.verticalCenter
                text: rec.studio ? rec.page.fmt1(rec.recordMs) : ""
                font.pixelSize: 13
                color: "white"
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 90
                height: 8
                radius: 4
                color: Qt.rgba(1, 1, 1, 0.12)

                Rectangle {
                    objectName: "recLevel"
                    width: rec.barW
                    height: parent.height
                    radius: 4
                    color: rec.barColor
                }
            }
        }
    }

    Rectangle {
        objectName: "recHint"
        visible: rec.mode !== ""
        x: rec.content.x + rec.content.width - 14 - width
        y: 14
        width: hintText.implicitWidth + 16
        height: hintText.implicitHeight + 16
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.6)

        Text {
            id: hintText
            x: 8
            y: 8
            text: qsTr("🎧 Use headphones — speakers would be recorded too")
            font.pixelSize: 12
            color: "white"
        }
    }
}
