import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The gallery page's right-hand panel: a card beside the browse column on
// the Gallery page, and the clip editor across the whole Studio page while
// a clip is edited (no corners, fill or border then). It keeps no state: it
// follows the page's selection, mode and editing state. Its column lists,
// from the top, the editor header, the player column (a video's viewer
// rows, or the editor's transport row and timeline), the file's
// information and, below a spacer, the message line, the job progress, the editor's buttons and hint
// and the file actions. A column taller than the panel (the editor in a
// small window: the stage at its smallest, the timeline at its full height)
// scrolls, so that the editor's buttons can still be reached.
Rectangle {
    id: panel

    required property var page
    readonly property bool fullBleed: !!page && page.fullBleed
    // The Clip Studio timeline of the player column.
    readonly property Item studioView: playerColumn.timeline
    // The stage's place for the page player's one video output.
    readonly property Item videoSlot: stageRow.videoSlot

    visible: !!page && page.hasSel && (!page.studioMode || page.editing)
    Layout.fillHeight: true
    Layout.fillWidth: !!page && page.editing
    Layout.preferredWidth: page && !page.editing ? page.panelW : -1
    radius: fullBleed ? 0 : 22
    color: fullBleed ? "transparent" : Theme.surface
    border.width: fullBleed ? 0 : 1
    border.color: Theme.border

    // The back button's action: ignored while an export runs or a take
    // counts down or records.
    function back() {
        if (!page || page.studioBusy === true || (page.recMode || "") !== "")
            return
        page.stopEdit()
    }

    Flickable {
        id: scroller
        objectName: "panelScroller"

        readonly property real sideGap: panel.fullBleed ? 24 : 16
        readonly property real topGap: panel.fullBleed ? 20 : 16
        readonly property real bottomGap: panel.fullBleed ? 24 : 16
        readonly property bool overflows: column.implicitHeight + topGap + bottomGap > height + 0.5

        anchors.fill: parent
        contentWidth: width
        contentHeight: overflows ? column.implicitHeight + topGap + bottomGap : height
        // Only the wheel and the scroll bar move it: a drag on the stage or
        // the timeline stays theirs.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        clip: overflows
        onOverflowsChanged: if (!overflows) contentY = 0
        ScrollBar.vertical: ScrollBar {
            objectName: "panelScrollBar"
            policy: scroller.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        // What the items under the pointer leave of the wheel.
        WheelHandler {
            enabled: scroller.overflows
            onWheel: event => {
                const step = event.angleDelta.y !== 0 ? event.angleDelta.y / 120 * 48 : event.pixelDelta.y
                scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height,
                                                         scroller.contentY - step))
            }
        }

    ColumnLayout {
        id: column
        objectName: "panelColumn"
        x: scroller.sideGap
        y: scroller.topGap
        width: scroller.width - 2 * scroller.sideGap
        height: scroller.overflows ? implicitHeight : scroller.height - scroller.topGap - scroller.bottomGap
        spacing: 14

        RowLayout {
            id: header
            objectName: "editorHeader"
            visible: panel.page.editing
            Layout.fillWidth: true
            spacing: 10

            IconButton {
                objectName: "backButton"
                visible: panel.page.studioMode
                Layout.alignment: Qt.AlignVCenter
                icon: "res/icons/back.svg"
                accessibleName: qsTr("Back to Studio")
                onClicked: panel.back()
            }
            Text {
                objectName: "clipName"
                Layout.alignment: Qt.AlignVCenter
                Layout.maximumWidth: 520
                text: panel.page.hasSel ? panel.page.sel.name : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: Theme.text
                font.pixelSize: 15
                font.bold: true
            }
            Rectangle {
                objectName: "draftChip"
                visible: panel.page.draftState !== ""
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: draftLabel.implicitWidth + 18
                implicitHeight: 22
                radius: 8
                color: Theme.surfaceRaised
                border.width: 1
                border.color: Theme.border

                Text {
                    id: draftLabel
                    anchors.centerIn: parent
                    text: panel.page.draftState === "restored" ? qsTr("Draft restored") : qsTr("Draft saved")
                    color: Theme.textMuted
                    font.pixelSize: 11
                }
            }
            Item {
                objectName: "headerSpacer"
                Layout.fillWidth: true
            }
            UndoBar {
                id: undoBar
                objectName: "undoBar"
                page: panel.page
                Layout.alignment: Qt.AlignVCenter
            }
        }

        GalleryStage {
            id: stageRow
            objectName: "stageRow"
            page: panel.page
            panelHeight: panel.height
            rowWidth: column.width
            Layout.fillWidth: true
        }

        GalleryPlayerColumn {
            id: playerColumn
            objectName: "playerColumn"
            page: panel.page
            Layout.fillWidth: true
        }

        GalleryFileInfo {
            objectName: "fileInfo"
            page: panel.page
            visible: !panel.page.editing
            Layout.fillWidth: true
        }
        Item {
            objectName: "panelSpacer"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        GalleryMessage {
            objectName: "message"
            page: panel.page
            Layout.fillWidth: true
        }
        GalleryEditJob {
            objectName: "editJob"
            page: panel.page
            Layout.fillWidth: true
        }
        GalleryExportJob {
            objectName: "exportJob"
            page: panel.page
            Layout.fillWidth: true
        }
        GalleryEditorBar {
            objectName: "editorBar"
            page: panel.page
            Layout.fillWidth: true
        }
        GalleryEditorHint {
            objectName: "editorHint"
            page: panel.page
            Layout.fillWidth: true
        }
        GalleryBrowseBar {
            objectName: "browseBar"
            page: panel.page
            Layout.fillWidth: true
        }
    }
    }
}
