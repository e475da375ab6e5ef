import QtQuick
import QtQuick.Layouts
import QtQuick.Dialogs
import Korvel
import "TimelineModel.js" as TimelineModel

// The timeline's top row: on the left what can be added to the edit (a
// caption, a picture or video, music, a camera take, a voice-over), on the
// right Start and End set at the playhead and the selection. It only calls
// the page; the pictures, videos and music come from its two file dialogs,
// or from the engine's test files when the environment names them.
// When the timeline is too narrow for both groups on one line, even with the
// short labels, the selection group moves to a second line, still at the
// right end, so that every button stays whole and within reach.
Item {
    id: bar

    required property var st
    readonly property var page: st.page

    // The add group, the free space between the groups (6 px either side of
    // the filler) and the selection group.
    readonly property bool wrapped: width < addRow.implicitWidth + 12 + selRow.implicitWidth

    implicitWidth: Math.max(addRow.implicitWidth, selRow.implicitWidth)
    implicitHeight: wrapped ? addRow.implicitHeight + 6 + selRow.implicitHeight
                            : Math.max(addRow.implicitHeight, selRow.implicitHeight)

    // Adds a file of `kind` ("visual" or "music").
    function pick(kind) {
        const studio = st.studio
        const t = studio ? studio.testFile(kind === "music" ? "music" : "image") : ""
        const tv = studio ? studio.testFile("video") : ""
        if (kind === "music" && t !== "") {
            page.addMedia(t, "music")
        } else if (kind !== "music" && (t !== "" || tv !== "")) {
            if (t !== "")
                page.addMedia(t, "visual")
            if (tv !== "")
                page.addMedia(tv, "visual")
        } else if (kind === "music") {
            pickMusic.open()
        } else {
            pickVisual.open()
        }
    }

    property FileDialog pickVisual: FileDialog {
        objectName: "pickVisual"
        title: qsTr("Add a picture or a video")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Pictures and videos (*.png *.jpg *.jpeg *.webp *.bmp *.mp4 *.mov *.mkv *.webm *.gif)"),
                      qsTr("All files (*)")]
        onAccepted: bar.page.addMedia(selectedFile.toString(), "visual")
    }
    property FileDialog pickMusic: FileDialog {
        objectName: "pickMusic"
        title: qsTr("Add a music file")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Audio (*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.opus)"), qsTr("All files (*)")]
        onAccepted: bar.page.addMedia(selectedFile.toString(), "music")
    }

    RowLayout {
        id: addRow
        objectName: "addRow"
        x: 0
        y: bar.wrapped ? 0 : (bar.height - height) / 2
        spacing: 6

        Text {
            text: "ADD"
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1.2
            color: Theme.textMuted
            Layout.rightMargin: 4
        }
        TimelineButtons.AddButton {
            objectName: "addText"
            glyph: "T"
            tint: "#c9a8ff"
            text: qsTr("Text")
            accessibleName: qsTr("Add text")
            onClicked: bar.page.addCaption()
        }
        TimelineButtons.AddButton {
            objectName: "addVisual"
            icon: "res/icons/screenshot.svg"
            tint: "#ffd27a"
            text: bar.st.narrow ? qsTr("Image") : qsTr("Image / video")
            accessibleName: qsTr("Add image or video")
            onClicked: bar.pick("visual")
        }
        TimelineButtons.AddButton {
            objectName: "addMusic"
            icon: "res/icons/volume.svg"
            tint: "#3ddc84"
            text: bar.st.narrow ? qsTr("Music") : qsTr("Music file")
            accessibleName: qsTr("Add music")
            onClicked: bar.pick("music")
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 22
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            color: Theme.border
        }
        TimelineButtons.RecButton {
            objectName: "recCamera"
            visible: bar.page.recMode === ""
            text: bar.st.narrow ? qsTr("Camera") : qsTr("Record camera")
            accessibleName: qsTr("Record camera")
            onClicked: bar.page.startRecord(true)
        }
        TimelineButtons.RecButton {
            objectName: "recVoice"
            visible: bar.page.recMode === ""
            text: bar.st.narrow ? qsTr("Voiceover") : qsTr("Record voiceover")
            accessibleName: qsTr("Record voiceover")
            onClicked: bar.page.startRecord(false)
        }
        TimelineButtons.RecButton {
            objectName: "recStop"
            visible: bar.page.recMode !== ""
            stop: true
            text: bar.page.countdown > 0 ? qsTr("Get ready… %1").arg(bar.page.countdown) : qsTr("Stop recording")
            accessibleName: qsTr("Stop recording")
            onClicked: bar.page.stopRecord()
        }
    }
    RowLayout {
        id: selRow
        objectName: "selRow"
        x: bar.width - width
        y: bar.wrapped ? addRow.implicitHeight + 6 : (bar.height - height) / 2
        spacing: 6

        Text {
            objectName: "selectionLabel"
            visible: !bar.st.narrow
            text: "SELECTION"
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1.2
            color: Theme.textMuted
            Layout.rightMargin: 2
        }
        TimelineButtons.SelButton {
            objectName: "startHere"
            icon: "res/icons/skip-start.svg"
            text: qsTr("Start here")
            kbd: "I"
            onClicked: bar.page.setIn()
        }
        TimelineButtons.SelButton {
            objectName: "endHere"
            icon: "res/icons/skip-end.svg"
            text: qsTr("End here")
            kbd: "O"
            iconRight: true
            onClicked: bar.page.setOut()
        }
        Rectangle {
            objectName: "selChipBox"
            implicitWidth: selChip.implicitWidth + 22
            implicitHeight: 32
            radius: 10
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
            border.width: 1
            border.color: Theme.accent
            Accessible.role: Accessible.StaticText
            Accessible.name: "Trim range " + Math.round(bar.page.inMs) + " " + Math.round(bar.page.outMs) + " ms"
            Text {
                id: selChip
                objectName: "selChip"
                anchors.centerIn: parent
                text: bar.page.fmt1(bar.page.inMs) + " – " + bar.page.fmt1(bar.page.outMs)
                      + (bar.st.narrow ? "" : " · " + TimelineModel.seconds(bar.page.outMs - bar.page.inMs) + " s")
                font.pixelSize: 12
                font.bold: true
                color: Theme.text
            }
        }
    }
}
