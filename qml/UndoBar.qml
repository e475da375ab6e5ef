import QtQuick
import QtQuick.Controls
import "GalleryFormat.js" as GalleryFormat

// The clip editor's Undo, Redo and History strip at the right end of the
// editor header, and the history list it opens. It keeps no history of its
// own: it reads the page's steps and calls the page's undo, redo, commit and
// jump. While a voice-over or camera take counts down or records the page
// ignores those calls, so the buttons and the list's rows are drawn
// disabled then.
Rectangle {
    id: bar

    required property var page

    readonly property var hist: page && page.hist ? page.hist : []
    readonly property int histPos: page && page.histPos !== undefined ? page.histPos : -1
    // A change made within the last 450 ms and not yet a step.
    readonly property bool pending: !!page && !!page.histTimer && page.histTimer.running === true
    readonly property bool taking: !!page && (page.recMode || "") !== ""
    property alias histPop: histPop

    implicitWidth: buttons.implicitWidth + 2
    implicitHeight: 34
    radius: 10
    color: Theme.surfaceRaised
    border.width: 1
    border.color: Theme.border

    Accessible.role: Accessible.StaticText
    Accessible.name: "History " + histPos + " of " + (hist.length - 1)

    // Opens the list: a pending change is recorded first, so that it shows
    // as the last row; the ages are measured from now until the next opening.
    function openHistory() {
        if (pending)
            page.histCommit()
        histPop.nowMs = Date.now()
        histPop.open()
    }

    function ageText(at) {
        const age = GalleryFormat.histAge(histPop.nowMs, at)
        if (age.unit === "now")
            return qsTr("now")
        return age.unit === "s" ? qsTr("%1 s").arg(age.n) : qsTr("%1 min").arg(age.n)
    }

    Row {
        id: buttons
        x: 1
        anchors.verticalCenter: parent.verticalCenter

        HistButton {
            objectName: "undoButton"
            icon: "res/icons/undo.svg"
            text: qsTr("Undo")
            enabled: bar.page.canUndo === true && !bar.taking
            tip: enabled ? qsTr("Undo: %1   Ctrl+Z").arg(bar.pending ? qsTr("last change")
                                                                     : bar.page.histLabelAt(bar.histPos))
                         : ""
            onClicked: bar.page.undo()
        }
        Rectangle {
            width: 1
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.border
        }
        HistButton {
            objectName: "redoButton"
            icon: "res/icons/redo.svg"
            iconRight: true
            text: qsTr("Redo")
            enabled: bar.page.canRedo === true && !bar.taking
            tip: enabled ? qsTr("Redo: %1   Ctrl+Shift+Z").arg(bar.page.histLabelAt(bar.histPos + 1)) : ""
            onClicked: bar.page.redo()
        }
        Rectangle {
            width: 1
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.border
        }
        HistButton {
            objectName: "historyButton"
            icon: "res/icons/history.svg"
            text: "▾"
            accessibleName: qsTr("History")
            tip: qsTr("History")
            enabled: (bar.hist.length > 1 || bar.pending) && !bar.taking
            onClicked: bar.openHistory()
        }
    }

    // The editor closing under the open list closes it too.
    Connections {
        target: bar.page
        ignoreUnknownSignals: true
        function onEditingChanged() {
            if (!bar.page.editing)
                histPop.close()
        }
    }

    Popup {
        id: histPop
        objectName: "histPop"

        // The latest opening (ms since the epoch), which every age is
        // measured against.
        property real nowMs: 0

        parent: bar
        x: bar.width - width
        y: bar.height + 6
        width: 320
        height: Math.min(420, list.height + 16)
        padding: 8
        modal: false
        dim: false
        // With the focus, Esc closes the list and reaches nothing else.
        focus: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

        background: Rectangle {
            radius: 12
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
        }

        contentItem: Flickable {
            id: flick
            objectName: "histFlick"
            clip: true
            contentWidth: width
            contentHeight: list.height
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick

            Column {
                id: list
                objectName: "histList"
                width: flick.width
                spacing: 2

                Repeater {
                    model: bar.hist
                    delegate: Rectangle {
                        id: row

                        required property var modelData
                        required property int index
                        readonly property bool current: index === bar.histPos
                        readonly property bool undone: index > bar.histPos

                        objectName: "histRow" + index
                        width: list.width
                        height: 32
                        radius: 8
                        enabled: !bar.taking
                        opacity: enabled ? 1 : 0.35
                        color: current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                             : rowMouse.containsMouse ? Theme.surfaceHover : "transparent"

                        Accessible.role: Accessible.Button
                        Accessible.name: "History step " + index + " " + (modelData.label || "")
                        Accessible.onPressAction: {
                            if (row.enabled)
                                bar.page.histGo(row.index)
                        }

                        Text {
                            objectName: "label"
                            anchors.left: parent.left
                            anchors.leftMargin: 10
                            anchors.right: age.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.label || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: row.undone ? Theme.textMuted : Theme.text
                            opacity: row.undone ? 0.6 : 1
                        }
                        Text {
                            id: age
                            objectName: "age"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.undone ? qsTr("undone") : bar.ageText(row.modelData.at)
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Theme.textMuted
                        }
                        MouseArea {
                            id: rowMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                bar.page.histGo(row.index)
                                histPop.close()
                            }
                        }
                    }
                }
            }
        }
    }
}
