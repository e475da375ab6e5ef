import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The upload dialog's form: channel and playlist, title and description with
// their counters and the chapter hint, who can watch and the audience. Apart
// from its two text fields every choice is a property of the dialog `dlg`.
ColumnLayout {
    id: form

    property var dlg: null
    property alias titleField: titleField
    property alias descField: descField

    // The upload keeps this many characters of the description.
    readonly property int descLimit: 4900
    // Chapter lines, in minutes or hours form ("0:15 …", "1:02:05 …").
    readonly property int chapterCount: {
        const m = descField.text.match(/^\d+:\d\d(:\d\d)? /gm)
        return m ? m.length : 0
    }
    readonly property var markers: dlg.item.markers || []
    readonly property var playlistItems: {
        const list = [{ id: "", title: qsTr("None") }]
        if (dlg.acc) {
            const pl = dlg.acc.playlists || []
            for (let i = 0; i < pl.length; ++i)
                list.push(pl[i])
        }
        return list
    }
    readonly property string playlistCurrent: {
        for (let i = 0; i < playlistItems.length; ++i) {
            if (playlistItems[i].id === dlg.playlist)
                return playlistItems[i].title
        }
        return qsTr("None")
    }

    visible: !dlg.sent
    enabled: !dlg.busy
    spacing: 12

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 6

        UpLabel {
            Layout.fillWidth: true
            text: qsTr("CHANNEL")
        }
        UpLabel {
            Layout.preferredWidth: 200
            text: qsTr("PLAYLIST")
        }
        ChannelPicker {
            objectName: "channelPicker"
            Layout.fillWidth: true
            channels: form.dlg.acc ? form.dlg.acc.youtube : []
            current: form.dlg.channel
            enabled: !!form.dlg.acc && form.dlg.acc.youtube.length > 1
            Accessible.name: qsTr("Upload channel")
            onPicked: id => form.dlg.channel = id
        }
        Rectangle {
            id: playlistBtn
            objectName: "playlistBtn"
            Layout.preferredWidth: 200
            implicitHeight: 48
            radius: 10
            color: playlistArea.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
            border.width: 1
            border.color: Theme.border

            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Playlist")
            Accessible.description: form.playlistCurrent
            Accessible.onPressAction: playlistMenu.popup(playlistBtn, 0, playlistBtn.height)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 10
                Text {
                    objectName: "playlistText"
                    Layout.fillWidth: true
                    text: form.playlistCurrent
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Text {
                    text: "▾"
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
            }
            MouseArea {
                id: playlistArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: playlistMenu.popup(playlistBtn, 0, playlistBtn.height)
            }
            Menu {
                id: playlistMenu
                objectName: "playlistMenu"
                width: Math.max(220, playlistBtn.width)
                Repeater {
                    model: form.playlistItems
                    MenuItem {
                        required property var modelData
                        text: modelData.title
                        checkable: true
                        checked: form.dlg.playlist === modelData.id
                        Accessible.name: qsTr("Playlist ") + modelData.title
                        onTriggered: form.dlg.playlist = modelData.id
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        UpLabel {
            Layout.fillWidth: true
            text: qsTr("TITLE")
        }
        Text {
            objectName: "titleCount"
            text: titleField.length + " / 100"
            font.pixelSize: 11
            color: Theme.textMuted
        }
    }
    TextField {
        id: titleField
        objectName: "titleField"
        Layout.fillWidth: true
        maximumLength: 100
        font.pixelSize: 14
        Accessible.name: qsTr("Video title")
    }

    RowLayout {
        Layout.fillWidth: true
        UpLabel {
            Layout.fillWidth: true
            text: qsTr("DESCRIPTION")
        }
        Text {
            objectName: "descCount"
            text: descField.length + " / " + form.descLimit
            font.pixelSize: 11
            color: descField.length > form.descLimit ? Theme.warning : Theme.textMuted
        }
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: 110
        TextArea {
            id: descField
            objectName: "descField"
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            Accessible.name: qsTr("Video description")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Rectangle {
            objectName: "chapChip"
            visible: form.chapterCount >= 3
            implicitHeight: 22
            implicitWidth: chapLabel.implicitWidth + 16
            radius: 11
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
            Text {
                id: chapLabel
                objectName: "chapLabel"
                anchors.centerIn: parent
                text: qsTr("%1 chapters").arg(form.chapterCount)
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.accentSoft
            }
        }
        Text {
            objectName: "chapHint"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.textMuted
            text: form.markers.length === 0
                  ? qsTr("Tip: markers you add while recording (Ctrl+Shift+K) become YouTube chapters.")
                  : (descField.text.indexOf("0:00 ") >= 0
                     ? qsTr("from your markers — YouTube shows them on the timeline")
                     : qsTr("YouTube chapters need 3 or more markers at least 10 s apart."))
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 6
        UpLabel {
            Layout.fillWidth: true
            text: qsTr("WHO CAN WATCH")
        }
        UpLabel {
            Layout.preferredWidth: 200
            text: qsTr("MADE FOR KIDS")
        }
        UpSeg {
            objectName: "privacySeg"
            Layout.fillWidth: true
            options: [qsTr("Public"), qsTr("Unlisted"), qsTr("Private")]
            current: form.dlg.privacy
            accessiblePrefix: qsTr("Privacy ")
            onPicked: i => form.dlg.privacy = i
        }
        UpSeg {
            objectName: "kidsSeg"
            Layout.preferredWidth: 200
            options: [qsTr("No"), qsTr("Yes")]
            current: form.dlg.madeForKids ? 1 : 0
            accessiblePrefix: qsTr("Made for kids ")
            onPicked: i => form.dlg.madeForKids = (i === 1)
        }
    }

    Text {
        objectName: "shortNote"
        Layout.fillWidth: true
        visible: form.dlg.vertical && (form.dlg.item.durationMs || 0) <= 180000
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Theme.textMuted
        text: qsTr("This is a vertical clip under 3 minutes — YouTube shows it as a Short.")
    }
}
