import QtQuick
import QtQuick.Layouts

// The progress of the gallery's edit job (a cut or a frame save), whoever
// started it.
ColumnLayout {
    id: job

    required property var page
    readonly property var g: page.g
    readonly property string kind: g ? g.editKind : ""
    readonly property real progress: g ? g.editProgress : 0

    visible: page.editBusy
    spacing: 4

    Text {
        objectName: "editJobLabel"
        Layout.fillWidth: true
        text: job.kind === "trim" ? qsTr("Cutting… %1%").arg(Math.round(job.progress * 100)) : qsTr("Saving the frame…")
        color: Theme.textMuted
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: "Edit job " + job.kind
    }
    GalleryBar {
        objectName: "editJobBar"
        Layout.fillWidth: true
        value: job.progress
    }
}
