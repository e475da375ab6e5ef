// Settings page 0, Overlays: which cards are drawn over the game (one tile per
// card of the on-game card set), the crosshair, the options of the Keys, Aim
// and Zoom cards, how the overlay as a whole behaves, and the layout editing.
//
// The page keeps nothing of its own. The switches show the controller's
// properties and assign them; the tiles show each card's own `on` and call its
// `setOn`; the crosshair, keys, aim and zoom controls write the overlay store
// and show what it holds, through one mirror per card that is read afresh
// whenever the store reports a change of one of its values. So a change made
// elsewhere (a hotkey, the tray, the status bar, the phone, a game preset)
// shows here at once.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pOverlays
    objectName: "overlaysPage"

    property var win: null

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    // Readers of stored overlay values, which may come back as text: a
    // boolean is true only for true or "true"; a number that does not read
    // as one gives the fallback.
    function boolOf(v) {
        return v === true || v === "true"
    }
    function numberOf(v, fallback) {
        const n = Number(v)
        return (v === null || v === undefined || v === "" || !isFinite(n)) ? fallback : n
    }
    function textOf(v, fallback) {
        return (v === null || v === undefined) ? fallback : String(v)
    }

    // The swatches of the crosshair colour and the levels of the zoom card.
    readonly property var crosshairColours: ["#39ff7a", "#ff3b3b", "#ffd23b", "#3bd7ff", "#ffffff", "#ff3d8b"]
    readonly property var zoomLevels: [2, 3, 4, 6, 8]
    readonly property var keysLayouts: ["compact", "full", "minimal"]

    // The segment of the magnification in force: the zoom card takes levels
    // from 1.5 to 8 and uses 3 for any other value, so a stored level outside
    // that range shows as 3×, and a level the card uses that is not offered
    // here (5, say) marks no segment.
    function zoomIndex(level) {
        const at = zoomLevels.indexOf(level)
        if (at >= 0)
            return at
        return (level >= 1.5 && level <= 8) ? -1 : zoomLevels.indexOf(3)
    }

    // The values of the "Crosshair" card as stored.
    QtObject {
        id: crosshair
        objectName: "crosshairMirror"

        property bool on: false
        property int style: 1
        property string colour: "#39ff7a"
        property real size: 28
        property real thickness: 2
        property real opacity: 0.95

        function load() {
            on = pOverlays.boolOf(app.overlayValue("crosshair_on", false))
            style = pOverlays.numberOf(app.overlayValue("crosshair_style", 1), 1)
            colour = pOverlays.textOf(app.overlayValue("crosshair_color", "#39ff7a"), "#39ff7a")
            size = pOverlays.numberOf(app.overlayValue("crosshair_size", 28), 28)
            thickness = pOverlays.numberOf(app.overlayValue("crosshair_thickness", 2), 2)
            opacity = pOverlays.numberOf(app.overlayValue("crosshair_opacity", 0.95), 0.95)
        }
    }

    // The values of the "Keys and aim" card as stored.
    QtObject {
        id: keys
        objectName: "keysMirror"

        property string layout: "compact"
        property bool mouse: true
        property bool kps: true
        property bool chatHide: true
        property bool keysViewers: false
        property bool aimViewers: false

        function load() {
            layout = pOverlays.textOf(app.overlayValue("keys_layout", "compact"), "compact")
            mouse = pOverlays.boolOf(app.overlayValue("keys_mouse", true))
            kps = pOverlays.boolOf(app.overlayValue("keys_kps", true))
            chatHide = pOverlays.boolOf(app.overlayValue("keys_chat_hide", true))
            keysViewers = pOverlays.boolOf(app.overlayValue("keys_viewers", false))
            aimViewers = pOverlays.boolOf(app.overlayValue("aim_viewers", false))
        }
    }

    // The values of the "Zoom (scope)" card as stored.
    QtObject {
        id: zoom
        objectName: "zoomMirror"

        property real level: 3
        property string shape: "round"
        property bool reticle: true
        property bool viewers: false

        function load() {
            level = pOverlays.numberOf(app.overlayValue("zoom_level", 3), 3)
            shape = pOverlays.textOf(app.overlayValue("zoom_shape", "round"), "round")
            reticle = pOverlays.boolOf(app.overlayValue("zoom_reticle", true))
            viewers = pOverlays.boolOf(app.overlayValue("zoom_viewers", false))
        }
    }

    Component.onCompleted: {
        crosshair.load()
        keys.load()
        zoom.load()
    }

    Connections {
        target: app
        function onOverlayValueChanged(key) {
            if (key.startsWith("crosshair_"))
                crosshair.load()
            else if (key.startsWith("keys_") || key.startsWith("aim_"))
                keys.load()
            else if (key.startsWith("zoom_"))
                zoom.load()
        }
        function onOverlayLayoutReset() { crosshair.load() }
    }

    // A switch row of an overlay value: shows the stored state, writes the
    // new one.
    component ValueRow: SettingRow {
        id: valueRow
        property string key: ""
        property bool value: false
        property string switchName: label

        Switch {
            objectName: valueRow.key + "Switch"
            checked: valueRow.value
            Accessible.name: valueRow.switchName
            onToggled: app.setOverlayValue(valueRow.key, checked)
        }
    }

    // A row with a slider of an overlay value, written at every step.
    component SliderRow: SettingRow {
        id: sliderRow
        property string key: ""
        property alias from: slider.from
        property alias to: slider.to
        property alias stepSize: slider.stepSize
        property alias value: slider.value
        property string sliderName: ""

        Slider {
            id: slider
            objectName: sliderRow.key + "Slider"
            width: 200
            snapMode: Slider.SnapAlways
            Accessible.name: sliderRow.sliderName
            onMoved: app.setOverlayValue(sliderRow.key, value)
        }
    }

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pOverlays.availableWidth - 72
        spacing: 18

        Card {
            objectName: "cardsCard"
            heading: qsTr("Cards on the game")
            // No grid until the overlay hands over its cards.
            visible: tiles.count > 0

            Caption {
                text: qsTr("Pick which cards show on your game. Drag them on the game to move them.")
            }

            Grid {
                id: grid
                objectName: "tileGrid"
                // The card's width, whatever the tiles' own sizes ask.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                columns: Math.max(2, Math.floor(width / 250))
                columnSpacing: 10
                rowSpacing: 10

                readonly property real tileWidth: (width - (columns - 1) * columnSpacing) / columns

                Repeater {
                    id: tiles
                    model: pOverlays.win ? pOverlays.win.overlayCards : []

                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        readonly property var card: modelData.card
                        readonly property bool on: card.on === true

                        objectName: "tile:" + card.cardId
                        width: grid.tileWidth
                        height: 64
                        radius: 12
                        color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                  : tileMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
                        border.width: on ? 2 : 1
                        border.color: on ? Theme.accent : Theme.border
                        Behavior on color { ColorAnimation { duration: Theme.durFast } }

                        // Beneath the row: a click on the switch is the
                        // switch's alone.
                        MouseArea {
                            id: tileMouse
                            objectName: "tileArea"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: tile.card.setOn(!tile.card.on)
                        }

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 14
                            anchors.rightMargin: 6
                            spacing: 10

                            Image {
                                objectName: "tileIcon"
                                source: tile.modelData.icon
                                sourceSize: Qt.size(48, 48)
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                opacity: tile.on ? 1 : 0.6
                            }
                            Label {
                                objectName: "tileName"
                                text: tile.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: tile.on ? Theme.text : Theme.textMuted
                                Layout.fillWidth: true
                            }
                            Switch {
                                objectName: "tileSwitch"
                                checked: tile.on
                                Accessible.name: tile.modelData.name
                                onToggled: tile.card.setOn(checked)
                            }
                        }
                    }
                }
            }
        }

        Card {
            objectName: "crosshairCard"
            heading: qsTr("Crosshair")

            ValueRow {
                label: qsTr("Crosshair at the centre of the game")
                description: qsTr("A fixed reticle like the one built into gaming monitors — a picture only, it never reads the game. Clicks pass through it. Friends and recordings see it too.")
                key: "crosshair_on"
                value: crosshair.on
                switchName: qsTr("Crosshair")
            }
            Divider {}
            Row {
                objectName: "styleTiles"
                spacing: 8
                Layout.alignment: Qt.AlignLeft

                Repeater {
                    model: 7

                    delegate: Rectangle {
                        id: styleTile
                        required property int index
                        readonly property bool chosen: index === crosshair.style

                        objectName: "style:" + index
                        width: 58
                        height: 58
                        radius: 10
                        color: chosen ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                      : styleMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
                        border.width: chosen ? 2 : 1
                        border.color: chosen ? Theme.accent : Theme.border
                        Behavior on color { ColorAnimation { duration: Theme.durFast } }

                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Crosshair style %1").arg(index)
                        Accessible.onPressAction: app.setOverlayValue("crosshair_style", index)

                        Crosshair {
                            objectName: "styleDrawing"
                            anchors.centerIn: parent
                            style: styleTile.index
                            color: crosshair.colour
                            thickness: crosshair.thickness
                            alpha: crosshair.opacity
                            size: 30
                        }
                        MouseArea {
                            id: styleMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: app.setOverlayValue("crosshair_style", styleTile.index)
                        }
                    }
                }
            }
            Row {
                objectName: "crosshairSwatches"
                spacing: 8
                Layout.alignment: Qt.AlignLeft

                Label {
                    text: qsTr("Colour")
                    font.pixelSize: 13
                    color: Theme.textMuted
                    rightPadding: 6
                    anchors.verticalCenter: parent.verticalCenter
                }
                Repeater {
                    model: pOverlays.crosshairColours

                    delegate: Rectangle {
                        id: swatch
                        required property string modelData
                        readonly property bool chosen: modelData === crosshair.colour.toLowerCase()

                        objectName: "swatch:" + modelData
                        width: 28
                        height: 28
                        radius: 14
                        color: modelData
                        border.width: chosen ? 3 : 1
                        border.color: chosen ? Theme.text : Theme.border

                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Crosshair colour %1").arg(modelData)
                        Accessible.onPressAction: app.setOverlayValue("crosshair_color", modelData)

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: app.setOverlayValue("crosshair_color", swatch.modelData)
                        }
                    }
                }
            }
            SliderRow {
                objectName: "sizeRow"
                label: qsTr("Size")
                description: qsTr("%1 px").arg(Math.round(crosshair.size))
                key: "crosshair_size"
                from: 12
                to: 90
                stepSize: 2
                value: crosshair.size
                sliderName: qsTr("Crosshair size")
            }
            SliderRow {
                objectName: "thicknessRow"
                label: qsTr("Line thickness")
                description: qsTr("%1 px").arg(crosshair.thickness)
                key: "crosshair_thickness"
                from: 1
                to: 5
                stepSize: 1
                value: crosshair.thickness
                sliderName: qsTr("Crosshair thickness")
            }
            SliderRow {
                objectName: "opacityRow"
                label: qsTr("Opacity")
                description: qsTr("%1%").arg(Math.round(crosshair.opacity * 100))
                key: "crosshair_opacity"
                from: 0.3
                to: 1
                stepSize: 0.05
                value: crosshair.opacity
                sliderName: qsTr("Crosshair opacity")
            }
        }

        Card {
            objectName: "keysCard"
            heading: qsTr("Keys and aim")

            Caption {
                text: qsTr("Show the keys and mouse buttons you press (Keys) and your spray pattern (Aim), like pro streamers. Turn the cards on in Cards on the game above. Only the keys on the card light up, and only while the attached game is in front — KORVEL reads them with %1: no hooks, nothing injected into the game, nothing logged or sent to your phone.").arg(PlatformText.rawInput)
            }
            SettingRow {
                objectName: "keysLayoutRow"
                label: qsTr("Keys layout")
                description: keys.layout === "full"
                             ? qsTr("1–4, Tab Q W E R, A S D F, Shift C, Ctrl Space, side mouse buttons and the wheel.")
                             : keys.layout === "minimal"
                               ? qsTr("A slim strip: W A S D, Shift, Ctrl, Space and the mouse buttons.")
                               : qsTr("W A S D, Shift, Ctrl, Space and the mouse.")

                Segmented {
                    objectName: "keysLayout"
                    options: [qsTr("Compact"), qsTr("Full"), qsTr("Minimal")]
                    current: keys.layout === "full" ? 1 : keys.layout === "minimal" ? 2 : 0
                    onPicked: function (i) { app.setOverlayValue("keys_layout", pOverlays.keysLayouts[i]) }
                }
            }
            Divider {}
            ValueRow {
                label: qsTr("Mouse buttons")
                description: qsTr("Left, right, wheel and side buttons next to the keys.")
                key: "keys_mouse"
                value: keys.mouse
                switchName: qsTr("Mouse buttons on the Keys card")
            }
            Divider {}
            ValueRow {
                label: qsTr("Keys per second")
                description: qsTr("A live KPS meter on the card.")
                key: "keys_kps"
                value: keys.kps
                switchName: qsTr("Keys per second")
            }
            Divider {}
            ValueRow {
                label: qsTr("Hide while typing in game chat")
                description: qsTr("After Enter the card dims and stops showing keys until Enter or Esc, so viewers never see what you type.")
                key: "keys_chat_hide"
                value: keys.chatHide
                switchName: qsTr("Hide while typing in game chat")
            }
            Divider {}
            ValueRow {
                label: qsTr("Keys card: only viewers see it")
                description: qsTr("Hidden on your screen so it never covers the game. Shown in the sharing window (Discord), to Link friends (game window picture) and in 9:16. Recordings, replays and Go Live capture your real screen, so they don't include it yet.")
                key: "keys_viewers"
                value: keys.keysViewers
                switchName: qsTr("Keys card only for viewers")
            }
            Divider {}
            ValueRow {
                label: qsTr("Aim card: only viewers see it")
                description: qsTr("The spray pattern for viewers only, same places as above. It is a picture of your mouse movement — it never moves your mouse.")
                key: "aim_viewers"
                value: keys.aimViewers
                switchName: qsTr("Aim card only for viewers")
            }
        }

        Card {
            objectName: "zoomCard"
            heading: qsTr("Zoom (scope)")

            Caption {
                text: qsTr("A card that always shows the middle of the game magnified, like a scope, so far targets are easier to see. Turn it on in Cards on the game above and drag it where you like. It only shows a picture of the game window — nothing is sent to the game. The picture follows the game at up to about 55 fps on high-refresh screens, so aim with the game itself and use the card to spot.")
            }
            SettingRow {
                label: qsTr("Magnification")
                description: qsTr("How much bigger than on your screen.")

                Segmented {
                    objectName: "zoomLevel"
                    options: pOverlays.zoomLevels.map(function (l) { return l + "×" })
                    current: pOverlays.zoomIndex(zoom.level)
                    onPicked: function (i) { app.setOverlayValue("zoom_level", pOverlays.zoomLevels[i]) }
                }
            }
            Divider {}
            SettingRow {
                label: qsTr("Shape")

                Segmented {
                    objectName: "zoomShape"
                    options: [qsTr("Round"), qsTr("Square")]
                    current: zoom.shape === "square" ? 1 : 0
                    onPicked: function (i) { app.setOverlayValue("zoom_shape", i === 1 ? "square" : "round") }
                }
            }
            Divider {}
            ValueRow {
                label: qsTr("Reticle")
                description: qsTr("Thin cross lines with a gap in the middle so the target stays visible.")
                key: "zoom_reticle"
                value: zoom.reticle
                switchName: qsTr("Zoom reticle")
            }
            Divider {}
            ValueRow {
                label: qsTr("Only viewers see it")
                description: qsTr("Hidden on your screen, shown in the sharing window (Discord), to Link friends and in 9:16.")
                key: "zoom_viewers"
                value: zoom.viewers
                switchName: qsTr("Zoom card only for viewers")
            }
        }

        Card {
            objectName: "behaviourCard"
            heading: qsTr("Behaviour")

            SettingRow {
                label: qsTr("Show cards  ·  Ctrl+Shift+H")
                description: qsTr("Hide every card on the game at once, crosshair included. The cards you picked stay picked and come back as they were.")

                Switch {
                    objectName: "showCardsSwitch"
                    checked: app.overlayEnabled
                    Accessible.name: qsTr("Show cards")
                    onToggled: app.overlayEnabled = checked
                }
            }
            Divider {}
            SettingRow {
                label: qsTr("Status bar on the game  ·  Ctrl+Shift+O")
                description: qsTr("The bar that shows when your mouse is near it. Off: no bar on the game at all. Bring it back here, from the tray, with the shortcut or from KORVEL Deck.")

                Switch {
                    objectName: "statusBarSwitch"
                    checked: app.statusBarOn
                    Accessible.name: qsTr("Status bar on the game")
                    onToggled: app.statusBarOn = checked
                }
            }
            Divider {}
            SettingRow {
                objectName: "clickThroughRow"
                label: qsTr("Click-through")
                description: app.clickThrough
                             ? qsTr("Clicks pass through cards to the game. Use Edit layout to move cards.")
                             : qsTr("You can drag cards on the game. Clicks elsewhere still go to the game.")

                Switch {
                    objectName: "clickThroughSwitch"
                    checked: app.clickThrough
                    Accessible.name: qsTr("Click-through")
                    onToggled: app.clickThrough = checked
                }
            }
            Divider {}
            SettingRow {
                label: qsTr("Hide when the game isn't focused")
                description: qsTr("Off: cards stay on the game while you use another window.")

                Switch {
                    objectName: "hideUnfocusedSwitch"
                    checked: app.hideWhenUnfocused
                    Accessible.name: qsTr("Hide when the game isn't focused")
                    onToggled: app.hideWhenUnfocused = checked
                }
            }
            Divider {}
            SettingRow {
                objectName: "hideFromCaptureRow"
                label: qsTr("Hide from screen capture")
                description: app.hideOverlayFromCapture
                             ? qsTr("Snipping Tool, OBS and Discord won't see the cards. Only you do.")
                             : qsTr("Screenshots and screen sharing can see the cards.")

                Switch {
                    objectName: "hideFromCaptureSwitch"
                    checked: app.hideOverlayFromCapture
                    Accessible.name: qsTr("Hide from screen capture")
                    onToggled: app.hideOverlayFromCapture = checked
                }
            }
        }

        Card {
            objectName: "layoutCard"
            heading: qsTr("Layout")

            SettingRow {
                label: qsTr("Move and resize cards")
                description: qsTr("Drag a card to move it, drag its corner dot to resize. Double-click a card on the game also opens this.")

                Row {
                    spacing: 6

                    Button {
                        objectName: "resetLayout"
                        text: qsTr("Reset")
                        flat: true
                        onClicked: app.resetOverlayLayout()
                    }
                    Button {
                        objectName: "editLayout"
                        text: app.editingOverlay ? qsTr("Done") : qsTr("Edit layout")
                        highlighted: true
                        enabled: app.attached
                        onClicked: app.editingOverlay = !app.editingOverlay
                    }
                }
            }
        }

        Caption {
            objectName: "closingNote"
            text: qsTr("Works with windowed and borderless fullscreen games. Exclusive fullscreen may cover the overlay. Move the mouse to the bottom of the game for the status bar.")
            Layout.bottomMargin: 24
        }
    }
}
