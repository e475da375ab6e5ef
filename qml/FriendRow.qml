// One person in the Link room on the Friends page: the avatar, who they are
// and how they watch, and the buttons that hand over or take back the
// controller, star and remove them. `modelData` is the Link's entry; the
// buttons call the Link by the entry's peer id. `picture` is the avatar
// address the page allows (empty: the letter shows).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: row

    required property var modelData
    property QtObject link: null
    property string picture: ""

    readonly property string peer: modelData.peer !== undefined ? String(modelData.peer) : ""
    readonly property string name: modelData.name ? String(modelData.name) : ""
    readonly property bool staff: modelData.staff === true
    readonly property bool controller: modelData.controller === true
    readonly property bool wants: modelData.wantsController === true
    readonly property bool stage: modelData.stage === true
    readonly property bool starred: modelData.starred === true
    readonly property int latency: typeof modelData.latency === "number" ? modelData.latency : -1

    function can(name) {
        return link !== null && typeof link[name] === "function"
    }

    Layout.fillWidth: true
    implicitHeight: 64
    radius: 12
    color: controller ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : Theme.surfaceRaised
    border.width: 1
    border.color: wants ? Theme.warning : controller ? Theme.accent : Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 10

        Rectangle {
            objectName: "avatar"
            implicitWidth: 36
            implicitHeight: 36
            radius: 18
            color: row.modelData.color ? row.modelData.color : Theme.accent

            Label {
                objectName: "avatarLetter"
                anchors.centerIn: parent
                visible: row.picture === ""
                textFormat: Text.PlainText
                text: row.name !== "" ? row.name.charAt(0).toUpperCase() : "?"
                font.pixelSize: 16
                font.bold: true
                color: "white"
            }
            Image {
                objectName: "avatarPicture"
                anchors.fill: parent
                visible: row.picture !== ""
                source: row.picture
                sourceSize: Qt.size(72, 72)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                objectName: "friendName"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: row.wants ? Theme.warning : Theme.text
                text: (row.name !== "" ? row.name : qsTr("Friend"))
                      + (row.staff ? qsTr(" · DASMIN team") : "")
                      + (row.controller ? qsTr(" · 🎮 playing") : row.wants ? qsTr(" · wants the controller") : "")
            }
            Label {
                objectName: "friendStatus"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.textMuted
                text: (row.stage ? qsTr("Watching on Stage")
                                 : row.modelData.status === "watching" ? qsTr("Watching") : qsTr("Connecting…"))
                      + (row.stage ? "" : " · " + (row.modelData.quality !== undefined ? String(row.modelData.quality) : ""))
                      + (row.latency >= 0 ? qsTr(" · %1 ms").arg(row.latency) : "")
            }
        }

        Button {
            objectName: "giveController"
            visible: !row.staff && !row.controller && row.can("giveController")
            highlighted: row.wants
            text: qsTr("Give controller")
            Accessible.name: qsTr("Give controller to %1").arg(row.name)
            onClicked: row.link.giveController(row.peer)
        }
        Button {
            objectName: "takeBack"
            visible: row.controller && row.can("takeControllerFrom")
            text: qsTr("Take back")
            Accessible.name: qsTr("Take controller back from %1").arg(row.name)
            onClicked: row.link.takeControllerFrom(row.peer)
        }
        Button {
            objectName: "star"
            visible: !row.staff && row.can("setStarred")
            flat: true
            text: row.starred ? "★" : "☆"
            Accessible.name: qsTr("Star %1").arg(row.name)
            onClicked: row.link.setStarred(row.peer, !row.starred)
        }
        Button {
            objectName: "kick"
            visible: row.can("kick")
            flat: true
            text: qsTr("Kick")
            Accessible.name: qsTr("Kick %1").arg(row.name)
            onClicked: row.link.kick(row.peer)
        }
    }
}
