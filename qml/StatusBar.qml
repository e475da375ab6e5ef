// The status bar: a pill of chips over the attached game, with the card menu
// that switches single cards on and off.
//
// The bar decides by itself when it shows (from the controller's switches
// and app.pointerNearBar, which the controller works out from the band the
// host reports), fades and slides in and out, and reports drags of its
// background to the host as the pointer's travel since the press in screen
// pixels; it never moves itself. Its hosts are StatusBarWindow over the game
// and the phone page, which embeds it (always shown, no grip, no dragging).
//
// `Chip` is the rounded button of the row and of the card menu.
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root

    // The cards of the card menu, in menu order: entries { card, icon, name }.
    property var cards: []
    property bool menuOpen: false
    // The menu opens below the pill (set by the host).
    property bool menuBelow: false
    readonly property real menuHeight: menu.height
    readonly property real menuWidth: menu.width
    property bool embedded: false
    // The pointer is over the host's area (set by the host).
    property bool hovered: false
    property bool dragging: false
    // The host's game-height factor, kept here for the host's own bindings.
    property real baseScale: 1

    readonly property bool shown: embedded
                                  || (app.attached
                                      && (app.statusBarOn || app.editingOverlay)
                                      && (app.gameForeground || app.editingOverlay || app.barPinned)
                                      && (app.barPinned || app.editingOverlay || app.pointerNearBar
                                          || hideDelay.running || menuOpen || dragging))

    signal dragStarted()
    signal dragMoved(real dx, real dy)
    signal dragFinished()

    // Set once the first values are in place: they apply without animation.
    property bool ready: false

    implicitWidth: pill.width
    implicitHeight: pill.height
    width: implicitWidth
    height: implicitHeight

    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        enabled: root.ready
        NumberAnimation { duration: 160; easing.type: Easing.Linear }
    }

    onShownChanged: if (!shown) menuOpen = false
    onDraggingChanged: if (!dragging) hideDelay.restart()
    Component.onCompleted: ready = true

    // Keeps the bar for 900 ms after the pointer left the band or a drag
    // ended, so an edge brushed in and out does not flicker.
    Timer {
        id: hideDelay
        objectName: "hideDelay"
        interval: 900
    }

    // Closes the menu 1500 ms after the pointer left the host.
    Timer {
        id: menuAutoClose
        objectName: "menuAutoClose"
        interval: 1500
        running: root.menuOpen && !root.hovered
        onTriggered: root.menuOpen = false
    }

    Connections {
        target: app
        function onPointerNearBarChanged() {
            if (!app.pointerNearBar)
                hideDelay.restart()
        }
    }

    // The clock of a whole number of seconds: minutes, a colon, two-digit
    // seconds; no hour field.
    function clock(seconds) {
        const s = Math.max(0, Math.floor(Number(seconds) || 0))
        const rest = s % 60
        return Math.floor(s / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    component Chip: Rectangle {
        id: chip

        property string iconSource: ""
        property string text: ""
        property string tip: ""
        property bool active: true
        property bool showDot: false
        property bool caret: false
        property color dotColor: Theme.success
        property color iconTint: "transparent"
        property int maxTextWidth: -1
        readonly property bool hovered: chipMouse.containsMouse
        signal clicked()

        implicitHeight: 36
        implicitWidth: content.implicitWidth + 24
        radius: height / 2
        color: hovered ? Theme.surfaceRaised : Qt.rgba(1, 1, 1, 0.04)
        Behavior on color { ColorAnimation { duration: Theme.durFast } }
        border.width: 1
        border.color: hovered ? Theme.accent : Theme.border

        Accessible.role: Accessible.Button
        Accessible.name: tip !== "" ? tip : text
        Accessible.onPressAction: chip.clicked()

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6

            Item {
                id: icon
                objectName: "chipIcon"
                readonly property bool tinted: chip.iconTint.a > 0
                visible: chip.iconSource !== ""
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                opacity: chip.active ? 1.0 : 0.45

                Image {
                    id: iconImage
                    anchors.fill: parent
                    source: chip.iconSource
                    sourceSize: Qt.size(40, 40)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    visible: !icon.tinted
                }
                // The white icon recoloured; made only while a tint is set.
                Loader {
                    objectName: "chipTint"
                    anchors.fill: parent
                    active: icon.tinted
                    sourceComponent: ColorOverlay {
                        source: iconImage
                        color: chip.iconTint
                    }
                }
            }

            Rectangle {
                objectName: "chipDot"
                visible: chip.showDot
                width: 8
                height: 8
                radius: 4
                anchors.verticalCenter: parent.verticalCenter
                color: chip.active ? chip.dotColor : Theme.textMuted
            }

            Label {
                objectName: "chipLabel"
                visible: chip.text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                width: chip.maxTextWidth >= 0 ? Math.min(implicitWidth, chip.maxTextWidth) : implicitWidth
                color: chip.active ? Theme.text : Theme.textMuted
            }

            Label {
                objectName: "chipCaret"
                visible: chip.caret
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25be"
                font.pixelSize: Theme.fontCaption
                color: Theme.textMuted
            }
        }

        MouseArea {
            id: chipMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: chip.clicked()
        }
    }

    // A press-and-move area that reports the pointer's global travel since
    // the press: the host moves its window under the pointer at every step,
    // so positions local to the bar would slide with it.
    component DragArea: MouseArea {
        id: area
        required property Item bar
        property point pressAt

        acceptedButtons: Qt.LeftButton
        enabled: !bar.embedded
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor

        onPressed: {
            pressAt = app.cursorPos()
            bar.menuOpen = false
            bar.dragging = true
            bar.dragStarted()
        }
        onPositionChanged: {
            if (!pressed)
                return
            const g = app.cursorPos()
            bar.dragMoved(g.x - pressAt.x, g.y - pressAt.y)
        }
        onReleased: finish()
        onCanceled: finish()
        // Disabled in mid-press: the press is gone, so is the drag.
        onEnabledChanged: if (!enabled) finish()

        function finish() {
            if (!bar.dragging)
                return
            bar.dragging = false
            bar.dragFinished()
        }
    }

    // A thin divider of the row; presses fall through to the drag area.
    component Separator: Rectangle {
        implicitWidth: 1
        implicitHeight: 24
        color: Theme.border
    }

    // The card menu, above the pill (or below it), left-aligned with it.
    Rectangle {
        id: menu
        objectName: "cardMenu"
        visible: root.menuOpen
        x: 0
        y: root.menuBelow ? pill.height + 8 : -height - 8
        width: menuColumn.implicitWidth + 16
        height: menuColumn.implicitHeight + 16
        radius: 18
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.96)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)

        Column {
            id: menuColumn
            objectName: "menuColumn"
            anchors.centerIn: parent
            spacing: 4

            Repeater {
                model: root.cards
                delegate: Chip {
                    required property var modelData
                    objectName: "menuRow"
                    readonly property bool cardOn: modelData.card.on
                    width: Math.max(implicitWidth, 200)
                    iconSource: modelData.icon
                    text: modelData.name
                    active: cardOn
                    showDot: true
                    dotColor: Theme.accent
                    tip: (cardOn ? qsTr("%1: on") : qsTr("%1: off")).arg(modelData.name)
                    onClicked: modelData.card.setOn(!cardOn)
                }
            }
        }
    }

    Rectangle {
        id: pill
        objectName: "pill"
        width: row.implicitWidth + 16
        height: 52
        radius: height / 2
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.94)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
        transform: Translate {
            id: slide
            y: root.shown ? 0 : (root.menuBelow ? -12 : 12)
            Behavior on y {
                enabled: root.ready
                NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
            }
        }

        // Presses on the margin, the gaps and the separators start a drag.
        DragArea {
            objectName: "pillDrag"
            bar: root
            anchors.fill: parent
        }

        // The row: the grip, then the chips and separators in their order.
        // Invisible items take no room, and a chip without text is icon only.
        RowLayout {
            id: row
            objectName: "row"
            anchors.centerIn: parent
            spacing: 6

            Item {
                id: grip
                objectName: "grip"
                visible: !root.embedded
                implicitWidth: 18
                implicitHeight: 36
                Accessible.role: Accessible.Grip
                Accessible.name: qsTr("Drag to move the status bar")

                Grid {
                    anchors.centerIn: parent
                    columns: 2
                    rows: 3
                    spacing: 4
                    Repeater {
                        model: 6
                        Rectangle {
                            objectName: "gripDot"
                            width: 4
                            height: 4
                            radius: 2
                            color: gripDrag.containsMouse || gripDrag.pressed ? Theme.accent : Theme.textMuted
                        }
                    }
                }

                DragArea {
                    id: gripDrag
                    objectName: "gripDrag"
                    bar: root
                    anchors.fill: parent
                    hoverEnabled: true
                }
            }

            Chip {
                objectName: "settingsChip"
                iconSource: "res/icons/menu.svg"
                tip: qsTr("KORVEL settings")
                onClicked: app.openConfig()
            }

            Separator {}

            Chip {
                objectName: "titleChip"
                visible: text !== ""
                text: app.attachedTitle
                maxTextWidth: 200
            }

            Separator {}

            Chip {
                objectName: "cardsChip"
                iconSource: app.overlayEnabled ? "res/icons/eye.svg" : "res/icons/eye-off.svg"
                iconTint: app.overlayEnabled ? "transparent" : Theme.accent
                showDot: !app.overlayEnabled
                dotColor: Theme.accent
                text: app.overlayEnabled ? qsTr("Cards") : qsTr("Cards hidden")
                tip: app.overlayEnabled ? qsTr("Hide all cards (Ctrl+Shift+H)") : qsTr("Show all cards (Ctrl+Shift+H)")
                onClicked: app.overlayEnabled = !app.overlayEnabled
            }

            Chip {
                objectName: "overlaysChip"
                readonly property int onCount: root.cards.filter(function (e) { return e.card.on }).length
                iconSource: "res/icons/layers.svg"
                active: onCount > 0
                showDot: root.menuOpen
                dotColor: Theme.accent
                text: qsTr("Overlays %1/%2").arg(onCount).arg(root.cards.length)
                caret: true
                tip: qsTr("Show or hide overlays")
                onClicked: root.menuOpen = !root.menuOpen
            }

            Separator {}

            Chip {
                objectName: "linkChip"
                readonly property var link: app.link ?? null
                readonly property bool linkActive: link !== null && !!link.active
                visible: link !== null
                iconSource: "res/icons/link.svg"
                active: linkActive
                showDot: linkActive
                dotColor: linkActive && link.state === "ready" ? Theme.success : Theme.warning
                text: linkActive ? qsTr("Link %1").arg(link.friendCount) : qsTr("Link")
                tip: qsTr("Invite friends (Link)")
                onClicked: app.openConfigPage(5)
            }

            Chip {
                objectName: "shareChip"
                readonly property var link: app.link ?? null
                visible: link !== null && !!link.active
                active: app.linkShareCards
                showDot: true
                dotColor: app.linkShareCards ? Theme.success : Theme.textMuted
                text: app.linkShareCards ? qsTr("Cards shared") : qsTr("Cards private")
                tip: app.linkShareCards ? qsTr("Friends see your cards. Click to keep them to yourself")
                                        : qsTr("Friends get the bare game. Click to share your cards")
                onClicked: app.linkShareCards = !app.linkShareCards
            }

            Separator {
                objectName: "linkSeparator"
                visible: (app.link ?? null) !== null
            }

            // Without a microphone object there is nothing to mute.
            Chip {
                objectName: "micChip"
                readonly property var mic: app.mic ?? null
                readonly property bool muted: mic !== null && !!mic.muted
                visible: mic !== null
                iconSource: "res/icons/mic.svg"
                active: !muted
                showDot: true
                text: muted ? qsTr("Muted") : qsTr("Mic on")
                tip: muted ? qsTr("Microphone muted: click to unmute") : qsTr("Microphone on: click to mute")
                onClicked: if (mic) mic.muted = !mic.muted
            }

            Separator {}

            Chip {
                objectName: "recordChip"
                readonly property var cap: app.capture ?? null
                readonly property bool recording: cap !== null && !!cap.recording
                iconSource: "res/icons/record.svg"
                active: recording
                showDot: recording
                dotColor: Theme.danger
                text: recording ? root.clock(cap.seconds) : ""
                tip: recording ? qsTr("Stop recording") : qsTr("Start recording")
                onClicked: {
                    // Stopping (or cancelling a pending start) is always
                    // allowed; an idle chip does nothing while the recorder
                    // winds down.
                    if (cap && (recording || !cap.busy))
                        cap.toggleRecording()
                }
            }

            Chip {
                objectName: "screenshotChip"
                iconSource: "res/icons/screenshot.svg"
                tip: qsTr("Take a screenshot")
                onClicked: if (app.capture) app.capture.takeScreenshot()
            }

            // Without a 9:16 capture object there is nothing to record.
            Chip {
                objectName: "verticalChip"
                readonly property var vt: app.vertical ?? null
                readonly property bool recording: vt !== null && !!vt.recording
                visible: vt !== null
                iconSource: "res/icons/phone.svg"
                active: recording
                showDot: recording
                dotColor: Theme.danger
                text: recording ? "9:16 " + root.clock(vt.seconds) : ""
                tip: recording ? qsTr("Stop 9:16 recording") : qsTr("Record vertical 9:16")
                onClicked: {
                    if (vt && (recording || !vt.busy))
                        vt.toggleRecording()
                }
            }

            Chip {
                objectName: "replayChip"
                readonly property var cap: app.capture ?? null
                readonly property bool replayOn: cap !== null && !!cap.replayActive
                visible: cap !== null && !!cap.replayEnabled
                iconSource: "res/icons/replay.svg"
                active: replayOn
                showDot: replayOn
                tip: qsTr("Save replay")
                onClicked: if (cap) cap.saveReplay()
            }

            Chip {
                objectName: "markerChip"
                readonly property var cap: app.capture ?? null
                visible: cap !== null && !!(cap.recording || cap.replayActive)
                iconSource: "res/icons/marker.svg"
                tip: qsTr("Add marker")
                onClicked: if (cap) cap.addMarker()
            }

            // Without a streaming object there is nowhere to go live.
            Chip {
                objectName: "goLiveChip"
                readonly property var gl: app.goLive ?? null
                readonly property bool live: gl !== null && !!gl.live
                visible: gl !== null
                iconSource: "res/icons/bitrate.svg"
                active: live
                showDot: live
                dotColor: live && gl.state === "live" ? Theme.danger : Theme.warning
                text: live ? "LIVE " + root.clock(gl.seconds) : ""
                tip: live ? qsTr("Stop live \u00b7 %1").arg(gl.summary)
                          : (gl !== null && gl.enabledCount > 0) ? qsTr("Go Live")
                                                                 : qsTr("Go Live: add a destination in Settings")
                onClicked: {
                    if (!gl)
                        return
                    if (live)
                        gl.stop()
                    else if (gl.enabledCount > 0)
                        gl.start()
                    else
                        app.openConfigPageKey("golive")
                }
            }

            Separator {}

            Chip {
                objectName: "cropChip"
                readonly property var crop: app.crop ?? null
                readonly property bool on: crop !== null && !!crop.enabled
                readonly property bool editing: crop !== null && !!crop.editing
                iconSource: "res/icons/crop.svg"
                active: on || editing
                showDot: editing
                dotColor: Theme.accent
                text: editing ? qsTr("Done") : on ? crop.label : ""
                tip: editing ? qsTr("Finish editing the crop")
                             : on ? qsTr("Crop %1: click to edit (Ctrl+Shift+C)").arg(crop.label)
                                  : qsTr("Crop what you record and share (Ctrl+Shift+C)")
                onClicked: if (crop) crop.editing = !crop.editing
            }

            Chip {
                objectName: "layoutChip"
                iconSource: "res/icons/move.svg"
                active: app.editingOverlay
                showDot: app.editingOverlay
                dotColor: Theme.accent
                text: app.editingOverlay ? qsTr("Done") : qsTr("Layout")
                tip: app.editingOverlay ? qsTr("Finish editing the layout") : qsTr("Move and resize overlays")
                onClicked: app.editingOverlay = !app.editingOverlay
            }

            Chip {
                objectName: "clickThroughChip"
                active: !app.clickThrough
                showDot: true
                dotColor: Theme.accent
                text: app.clickThrough ? qsTr("Click-through") : qsTr("Interactive")
                tip: app.clickThrough ? qsTr("Clicks on overlays go to the game. Click to make overlays draggable")
                                      : qsTr("Overlays can be dragged. Click to let clicks pass through to the game")
                onClicked: app.clickThrough = !app.clickThrough
            }

            Separator {}

            Chip {
                objectName: "pinChip"
                iconSource: "res/icons/pin.svg"
                iconTint: app.barPinned ? Theme.accent : "transparent"
                tip: app.barPinned ? qsTr("Unpin: show only when the mouse is near the bar")
                                   : qsTr("Pin: keep this bar on screen")
                onClicked: app.barPinned = !app.barPinned
            }

            Separator {}

            Chip {
                objectName: "closeChip"
                iconSource: "res/icons/close.svg"
                tip: qsTr("Close the status bar (Ctrl+Shift+O brings it back)")
                onClicked: {
                    root.menuOpen = false
                    app.statusBarOn = false
                }
            }
        }
    }
}
