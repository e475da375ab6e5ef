import QtQuick
import QtQuick.Layouts

// The progress of the Clip Studio export, with its cancel button; shown on
// either page while the engine exports.
ColumnLayout {
    id: job

    required property var page
    readonly property var studio: page.studio ? page.studio : null
    readonly property real progress: studio ? studio.progress : 0
    readonly property int percent: Math.round(progress * 100)

    visible: page.studioBusy === true
    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "exportJobLabel"
            Layout.fillWidth: true
            text: job.studio ? qsTr("Exporting… %1% · %2").arg(job.percent).arg(job.studio.encoder) : ""
            color: Theme.textMuted
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: "Export job " + job.percent
        }
        GButton {
            objectName: "cancelExport"
            text: qsTr("Cancel export")
            implicitHeight: 32
            onClicked: {
                if (job.studio)
                    job.studio.cancel()
            }
        }
    }
    GalleryBar {
        objectName: "exportJobBar"
        Layout.fillWidth: true
        value: job.progress
    }
}
