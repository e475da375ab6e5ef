import QtQuick
import QtQuick.Layouts

// The clip editor's buttons under the timeline: save a frame, discard the
// draft, close (or stop a running cut), export, and the main save button,
// which cuts by stream copy when the edit allows it and exports otherwise.
RowLayout {
    id: bar

    required property var page
    readonly property var studio: page.studio ? page.studio : null
    readonly property bool busy: page.studioBusy === true
    readonly property bool fastCut: page.fastCut === true
    readonly property bool canExport: !!studio && studio.available === true
    readonly property bool rangeOk: page.outMs - page.inMs >= 200
    // The export dialog and the cut by stream copy, once the page has them:
    // until then their buttons are disabled and the link is absent.
    readonly property bool hasExportDialog: !!page.exportDialog
    readonly property bool hasSaveClip: typeof page.saveClip === "function"
    readonly property string ffmpegMissing: Qt.platform.os === "windows"
                                           ? qsTr("ffmpeg.exe is missing next to KORVEL")
                                           : qsTr("ffmpeg is missing (install the ffmpeg package)")

    function openExport() {
        page.exportDialog.open()
    }

    visible: page.studioOn === true
    spacing: 8

    GButton {
        objectName: "saveFrame"
        icon: "res/icons/screenshot.svg"
        text: qsTr("Save frame")
        enabled: !bar.page.editBusy && typeof bar.page.saveFrame === "function"
        onClicked: bar.page.saveFrame()
    }
    GButton {
        objectName: "discardDraft"
        icon: "res/icons/trash.svg"
        text: qsTr("Discard draft")
        visible: bar.page.draftState !== "" || bar.page.selHasDraft
        enabled: !bar.busy
        onClicked: bar.page.discardDraft()
    }
    Item { Layout.fillWidth: true }
    Text {
        objectName: "ffmpegWarning"
        visible: !!bar.studio && bar.studio.available === false
        text: bar.ffmpegMissing
        color: Theme.warning
        font.pixelSize: 11
    }
    Text {
        objectName: "fastCutLink"
        visible: !bar.fastCut && !bar.page.editBusy && !bar.busy && bar.hasSaveClip
        text: qsTr("or save a fast cut without the layers")
        color: Theme.textMuted
        font.pixelSize: 12
        font.underline: linkMouse.containsMouse
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Fast cut without layers")
        Accessible.onPressAction: bar.page.saveClip()
        MouseArea {
            id: linkMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.page.saveClip()
        }
    }
    GButton {
        objectName: "closeEdit"
        text: bar.page.editBusy && bar.page.g && bar.page.g.editKind === "trim" ? qsTr("Stop") : qsTr("Close")
        kbd: "Esc"
        accessibleName: qsTr("Cancel editing")
        enabled: !bar.busy
        onClicked: {
            if (bar.page.editBusy)
                bar.page.g.cancelEdit()
            else
                bar.page.stopEdit()
        }
    }
    GButton {
        objectName: "exportSecond"
        visible: bar.fastCut
        icon: "res/icons/share.svg"
        text: qsTr("Export…")
        sub: qsTr("re-encode · size · fps")
        accessibleName: qsTr("Export")
        enabled: !bar.busy && !bar.page.editBusy && bar.rangeOk && bar.canExport && bar.hasExportDialog
        onClicked: bar.openExport()
    }
    GButton {
        objectName: "saveMain"
        primary: true
        icon: bar.fastCut ? "res/icons/cut.svg" : "res/icons/share.svg"
        text: bar.fastCut ? qsTr("Save clip") : qsTr("Export…")
        sub: bar.fastCut ? qsTr("fast cut · no re-encode · %1").arg(bar.page.fastTracks || "")
                         : qsTr("%1 · re-encodes").arg(bar.page.exportWhat || "")
        accessibleName: bar.fastCut ? qsTr("Save clip") : qsTr("Export")
        enabled: !bar.busy && !bar.page.editBusy && bar.rangeOk
                 && (bar.fastCut ? bar.hasSaveClip : bar.canExport && bar.hasExportDialog)
        onClicked: {
            if (bar.fastCut)
                bar.page.saveClip()
            else
                bar.openExport()
        }
    }
}
