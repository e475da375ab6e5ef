import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The upload dialog's progress column, in place of the form once the clip is
// sent: title, channel and privacy, the video's percentage and bar, a status
// line that becomes the link, and the steps after the video (cover,
// playlist, chapters). Everything binds to the upload of the accounts object
// `dlg.acc`, which announces each change.
ColumnLayout {
    id: prog

    property var dlg: null
    // Chapter lines in the description, as the form counts them.
    property int chapterCount: 0

    readonly property var acc: dlg ? dlg.acc : null
    readonly property string state: dlg ? dlg.state : ""
    readonly property color stateColor: state === "error" ? Theme.danger
                                      : state === "done" ? Theme.success : Theme.textMuted
    readonly property string stateText: {
        if (!acc)
            return ""
        if (dlg.busy)
            return percent(acc.uploadProgress) + " %"
        return state === "done" ? qsTr("On YouTube") : qsTr("Stopped")
    }
    readonly property string statusText: {
        if (!acc)
            return ""
        if (dlg.busy)
            return qsTr("You can close this — the upload keeps going and picks up again if the connection drops.")
        return state === "done" ? acc.uploadUrl : acc.uploadError
    }
    // One record per step after the video, built afresh on every change.
    readonly property var steps: {
        const list = []
        if (!acc)
            return list
        const cover = acc.coverState
        if (cover !== "") {
            let t = qsTr("Cover goes up when the video is done")
            if (cover === "done")
                t = qsTr("Cover is on the video")
            else if (cover === "uploading")
                t = qsTr("Putting the cover on…")
            else if (cover === "unverified")
                t = qsTr("YouTube didn't take the cover — the channel isn't verified yet")
            else if (cover === "error")
                t = qsTr("Couldn't put the cover on")
            list.push({ ok: cover === "done", bad: cover === "unverified" || cover === "error", t: t })
        }
        const playlist = acc.playlistState
        if (playlist !== "") {
            let t = qsTr("Goes into the playlist when it's done")
            if (playlist === "done")
                t = qsTr("Added to the playlist")
            else if (playlist === "error")
                t = qsTr("Couldn't add it to the playlist")
            list.push({ ok: playlist === "done", bad: playlist === "error", t: t })
        }
        if (chapterCount >= 3)
            list.push({ ok: state === "done", bad: false, t: qsTr("%1 chapters in the description").arg(chapterCount) })
        return list
    }

    // A share of 0..1 as a whole percentage, halves rounded up.
    function percent(p) {
        return Math.floor(p * 100 + 0.5)
    }

    visible: !!dlg && dlg.sent
    spacing: 14

    Text {
        objectName: "progressTitle"
        Layout.fillWidth: true
        text: prog.dlg && prog.dlg.titleField ? prog.dlg.titleField.text : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Theme.text
    }
    Text {
        objectName: "progressChannel"
        Layout.fillWidth: true
        text: prog.dlg ? prog.dlg.channelTitle + "  ·  " + [qsTr("Public"), qsTr("Unlisted"), qsTr("Private")][prog.dlg.privacy] : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: Theme.textMuted
    }
    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: qsTr("Video")
            font.pixelSize: 13
            color: Theme.text
        }
        Text {
            objectName: "progressState"
            text: prog.stateText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: prog.stateColor
        }
    }
    ProgressBar {
        objectName: "progressBar"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: prog.acc ? prog.acc.uploadProgress : 0
    }
    Text {
        objectName: "progressStatus"
        Layout.fillWidth: true
        text: prog.statusText
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 13
        color: prog.stateColor
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Upload status ") + text
    }
    Rectangle {
        objectName: "stepsBox"
        Layout.fillWidth: true
        implicitHeight: steps.height + 24
        radius: 12
        color: Theme.bg

        Column {
            id: steps
            objectName: "steps"
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8

            Repeater {
                objectName: "stepsRepeater"
                model: prog.steps
                RowLayout {
                    required property var modelData
                    width: steps.width
                    spacing: 10

                    Rectangle {
                        objectName: "stepRing"
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 18
                        implicitHeight: 18
                        radius: 9
                        color: modelData.ok ? Theme.success : modelData.bad ? Theme.warning : "transparent"
                        border.width: modelData.ok || modelData.bad ? 0 : 2
                        border.color: Theme.textMuted
                        Text {
                            objectName: "stepGlyph"
                            anchors.centerIn: parent
                            visible: modelData.ok || modelData.bad
                            text: modelData.ok ? "✓" : "!"
                            font.pixelSize: 11
                            font.bold: true
                            color: Theme.bg
                        }
                    }
                    Text {
                        objectName: "stepText"
                        Layout.fillWidth: true
                        text: modelData.t
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        color: Theme.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Upload step ") + modelData.t
                    }
                }
            }
        }
    }
    RowLayout {
        objectName: "coverActions"
        visible: !!prog.acc && prog.acc.coverState === "unverified"
        spacing: 8
        GButton {
            objectName: "verifyButton"
            icon: "res/icons/share.svg"
            text: qsTr("Verify the channel")
            onClicked: prog.acc.openVerify()
        }
        GButton {
            objectName: "retryCoverButton"
            text: qsTr("Try the cover again")
            onClicked: prog.acc.retryCover()
        }
    }
    Text {
        objectName: "lockedNote"
        Layout.fillWidth: true
        visible: prog.state === "done" && !!prog.acc && prog.acc.uploadLockedPrivate
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Theme.warning
        text: qsTr("Uploaded as Private: until YouTube finishes reviewing KORVEL, uploads from the app stay Private. Change it in YouTube Studio in one click.")
    }
}
