// Settings page 4, Controller: the controller card moving with the player's
// controller, its attitude on three dials, the vibration test with the
// levels the motors get, the haptics a game sends to a DualSense, and the
// two options of the controller card. Everything shown is a property of the
// gamepad reader (app.gamepad) or of the controller card; the page keeps
// only whether the axes sphere is drawn around the 3D controller.
//
// The preview card, the dials and the axes sphere are loaded from the
// types `padCardType`, `padDialType` and `padCompassType`; a type that is
// null is left out. With no reader (null) the page reads as disconnected and
// shows no row bound to it.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick3D

ScrollView {
    id: pPad
    objectName: "controllerPage"

    property var win: null
    // The controller card (`active`, `overlayOpacity`, `width`, `padExtras`,
    // `worldExtras`; read: `pad3d` with its `tilt`).
    property Component padCardType: padCardComp
    // An angle dial (`label`, `hint`, `angle`, `color`).
    property Component padDialType: padDialComp
    // The axes sphere of the 3D scene (`world`: the still horizon).
    property Component padCompassType: padCompassComp

    Component { id: padCardComp; ControllerCard {} }
    Component { id: padDialComp; PadDial {} }
    Component { id: padCompassComp; PadCompass3D {} }

    // The second sphere of the scene, the one that stays still: the same
    // type with `world` set.
    Component {
        id: worldCompass
        Loader3D {
            sourceComponent: pPad.padCompassType
            onLoaded: item.world = true
        }
    }

    // Whether the axes sphere is drawn; true again at every start.
    property bool axes: true

    // The page does its work only while it is shown in a visible, not
    // minimised window (followed through the window's signals, as on the
    // other pages).
    property bool live: false

    function updateLive() {
        live = win !== null && win.pageLive(4)
    }

    onWinChanged: updateLive()

    Connections {
        target: pPad.win
        function onVisibleChanged() { pPad.updateLive(); Qt.callLater(pPad.updateLive) }
        function onVisibilityChanged() { pPad.updateLive(); Qt.callLater(pPad.updateLive) }
        function onPageChanged() { pPad.updateLive() }
    }

    readonly property QtObject pad: app.gamepad || null
    readonly property bool connected: !!pad && pad.connected === true
    readonly property bool canRumble: connected && pad.canRumble === true
    readonly property bool canTriggerRumble: canRumble && pad.canTriggerRumble === true
    readonly property QtObject padCard: win && win.gamePadCard ? win.gamePadCard : null

    // The attitude the dials show: that of the 3D scene while the card
    // draws it, else the sensors' own.
    readonly property Item scene: padPreview.item && padPreview.item.pad3d ? padPreview.item.pad3d : null
    readonly property quaternion q: scene ? scene.tilt
                                          : (pad ? pad.orientation : Qt.quaternion(1, 0, 0, 0))
    readonly property var angles: eulerAngles(q)
    readonly property real pitch: angles.pitch
    readonly property real roll: angles.roll
    readonly property real yaw: angles.yaw

    // Degrees of pitch (about +X, nose up positive), roll (about +Z, right
    // side down positive) and yaw (about +Y, turning right positive) in the
    // Y-X-Z order; axes +X right, +Y up, +Z towards the player.
    function eulerAngles(rot) {
        const w = rot.scalar
        const x = rot.x
        const y = rot.y
        const z = rot.z
        const deg = 180 / Math.PI
        const c = Math.max(-1, Math.min(1, 2 * (w * x - y * z)))
        return {
            pitch: Math.asin(c) * deg,
            roll: -Math.atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z)) * deg,
            yaw: -Math.atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y)) * deg,
        }
    }

    function stageNote(reader) {
        if (reader && reader.connected)
            return reader.name + (reader.motion ? qsTr(" · motion sensors on") : qsTr(" · no motion sensors"))
        return qsTr("No controller connected — plug one in or pair it by Bluetooth")
    }

    function vibrationCaption(reader) {
        if (!reader || !reader.connected)
            return qsTr("Connect a controller to test its vibration.")
        if (!reader.canRumble)
            return qsTr("This controller can't vibrate, or %1 didn't let KORVEL use it.").arg(PlatformText.system)
        return qsTr("Pick a pattern — your controller and the preview above shake together.")
    }

    function hapticsDescription(device) {
        if (device !== "")
            return qsTr("Listening to %1 — the controller card shakes when the game uses DualSense haptics.").arg(device)
        return qsTr("Connect a DualSense with a USB cable. Games that use DualSense haptics send them as sound to the controller; KORVEL listens and the card shakes along. Older-style rumble and Bluetooth can't be seen.")
    }

    function percent(level) {
        return Math.round(level * 100) + "%"
    }

    // The test patterns in pill order; "triggers" only for a controller
    // with trigger motors.
    readonly property var patterns: {
        const all = [
            { key: "heavy", name: qsTr("Heavy"), tip: qsTr("big motor") },
            { key: "light", name: qsTr("Light"), tip: qsTr("small motor") },
            { key: "both", name: qsTr("Both"), tip: qsTr("1 second") },
            { key: "pulse", name: qsTr("Pulse"), tip: qsTr("5 beats") },
            { key: "ramp", name: qsTr("Ramp up"), tip: qsTr("weak → strong") },
        ]
        if (canTriggerRumble)
            all.push({ key: "triggers", name: qsTr("Triggers"), tip: qsTr("left, then right") })
        return all
    }

    readonly property var meters: [
        { key: "heavyMeter", label: qsTr("Heavy motor"), level: "rumbleLow", trigger: false },
        { key: "lightMeter", label: qsTr("Light motor"), level: "rumbleHigh", trigger: false },
        { key: "leftTriggerMeter", label: qsTr("Left trigger"), level: "rumbleLeftTrigger", trigger: true },
        { key: "rightTriggerMeter", label: qsTr("Right trigger"), level: "rumbleRightTrigger", trigger: true },
    ]

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pPad.availableWidth - 72
        spacing: 18

        // --- Preview ---------------------------------------------------
        Card {
            objectName: "previewCard"
            heading: qsTr("Preview")

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                PreviewStage {
                    id: padStage
                    objectName: "padStage"
                    implicitHeight: 400
                    live: pPad.connected
                    note: pPad.stageNote(pPad.pad)

                    Loader {
                        id: padPreview
                        objectName: "padPreview"
                        anchors.centerIn: parent
                        active: pPad.padCardType !== null
                        sourceComponent: pPad.padCardType

                        onLoaded: {
                            item.active = Qt.binding(function () { return pPad.live })
                            item.overlayOpacity = 1
                            // The 3D model fills only the middle of its card,
                            // which may reach past the stage (clipped); the
                            // flat picture, also while the 3D one is loading
                            // or could not load, fits the stage whole.
                            item.width = Qt.binding(function () {
                                const factor = item.pad3d ? 2.0 : 1138 / 765
                                return Math.min(padStage.width - 32, (padStage.height - 48 - 36) * factor)
                            })
                            item.padExtras = Qt.binding(function () {
                                return pPad.axes && pPad.padCompassType ? pPad.padCompassType : null
                            })
                            item.worldExtras = Qt.binding(function () {
                                return pPad.axes && pPad.padCompassType ? worldCompass : null
                            })
                        }
                    }
                }

                RowLayout {
                    objectName: "dialRow"
                    Layout.fillWidth: true
                    spacing: 8
                    visible: pPad.connected

                    Repeater {
                        model: [
                            { label: qsTr("Pitch"), hint: qsTr("nose up +"), which: "pitch", color: "#ff5a6e" },
                            { label: qsTr("Roll"), hint: qsTr("right side down +"), which: "roll", color: "#4da3ff" },
                            { label: qsTr("Yaw"), hint: qsTr("turn right + · recentres"), which: "yaw", color: "#53e0a1" },
                        ]

                        delegate: Loader {
                            required property var modelData
                            objectName: "dial:" + modelData.which
                            active: pPad.padDialType !== null
                            visible: active
                            sourceComponent: pPad.padDialType
                            onLoaded: {
                                item.label = modelData.label
                                item.hint = modelData.hint
                                item.color = modelData.color
                                const which = modelData.which
                                item.angle = Qt.binding(function () { return pPad[which] })
                            }
                        }
                    }

                    Item { Layout.fillWidth: true }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 4

                        Label {
                            text: qsTr("Axes sphere")
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Label {
                            text: qsTr("Rings turn with the controller;\nthe white horizon stays still.")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textMuted
                        }
                        Switch {
                            objectName: "axesSwitch"
                            checked: pPad.axes
                            enabled: !!pPad.pad && pPad.pad.view3d === true
                            Accessible.name: qsTr("Axes sphere")
                            onToggled: pPad.axes = checked
                        }
                    }
                }
            }

            Caption {
                text: qsTr("Press buttons and move the sticks — the preview follows your controller. Tilt it to see the 3D one move.")
            }
        }

        // --- Vibration -------------------------------------------------
        Card {
            objectName: "vibrationCard"
            heading: qsTr("Vibration")

            Caption {
                objectName: "vibrationCaption"
                text: pPad.vibrationCaption(pPad.pad)
            }

            Flow {
                objectName: "pills"
                Layout.fillWidth: true
                spacing: 8
                visible: pPad.canRumble

                Repeater {
                    model: pPad.patterns

                    delegate: Rectangle {
                        id: pill
                        required property var modelData
                        readonly property bool running: !!pPad.pad && pPad.pad.rumblePattern === modelData.key

                        objectName: "pill:" + modelData.key
                        width: pillText.implicitWidth + 30
                        height: 46
                        radius: 12
                        border.width: 1
                        border.color: running ? Theme.accent : Theme.border
                        color: running ? Theme.accent : pillMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
                        Behavior on color { ColorAnimation { duration: Theme.durFast } }

                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Rumble: %1").arg(modelData.name)
                        Accessible.onPressAction: pPad.pad.testRumble(modelData.key)

                        Column {
                            id: pillText
                            anchors.centerIn: parent
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: pill.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: pill.running ? Theme.accentText : Theme.text
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: pill.modelData.tip
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                color: pill.running ? Theme.accentText : Theme.textMuted
                            }
                        }

                        MouseArea {
                            id: pillMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                if (pill.running)
                                    pPad.pad.stopRumble()
                                else
                                    pPad.pad.testRumble(pill.modelData.key)
                            }
                        }
                    }
                }
            }

            GridLayout {
                objectName: "meters"
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 12
                rowSpacing: 6
                visible: pPad.canRumble

                Repeater {
                    model: pPad.meters

                    delegate: RowLayout {
                        id: meter
                        required property var modelData
                        readonly property real level: pPad.pad ? pPad.pad[modelData.level] : 0
                        objectName: modelData.key
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 10
                        visible: !modelData.trigger || pPad.canTriggerRumble

                        Label {
                            Layout.preferredWidth: 96
                            text: modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.textMuted
                        }
                        Rectangle {
                            objectName: "meterBar"
                            Layout.fillWidth: true
                            implicitHeight: 6
                            radius: 3
                            color: Qt.rgba(1, 1, 1, 0.08)

                            Rectangle {
                                objectName: "meterFill"
                                anchors.left: parent.left
                                anchors.top: parent.top
                                anchors.bottom: parent.bottom
                                width: parent.width * Math.max(0, Math.min(1, meter.level))
                                radius: 3
                                color: Theme.accent
                            }
                        }
                        Label {
                            objectName: "meterValue"
                            Layout.preferredWidth: 38
                            horizontalAlignment: Text.AlignRight
                            text: pPad.percent(meter.level)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.text
                        }
                    }
                }
            }

            Divider { visible: pPad.canRumble }

            SettingRow {
                objectName: "strengthRow"
                label: qsTr("Strength")
                description: qsTr("How hard the test patterns shake.")
                visible: pPad.canRumble

                ValueSlider {
                    objectName: "strengthSlider"
                    from: 10
                    to: 100
                    stepSize: 5
                    value: pPad.pad ? pPad.pad.rumbleStrength : 100
                    valueText: (pPad.pad ? pPad.pad.rumbleStrength : 100) + "%"
                    onMoved: v => pPad.pad.rumbleStrength = Math.round(v)
                }
            }

            Divider { visible: pPad.canRumble }

            SettingRow {
                objectName: "boostRow"
                label: qsTr("Boost")
                description: qsTr("Weak vibration feels stronger: soft levels are lifted so the motors actually spin.")
                visible: pPad.canRumble

                Switch {
                    objectName: "boostSwitch"
                    checked: !!pPad.pad && pPad.pad.rumbleBoost === true
                    Accessible.name: qsTr("Rumble boost")
                    onToggled: pPad.pad.rumbleBoost = checked
                }
            }

            Caption {
                text: qsTr("This tests the vibration KORVEL sends. Games talk to your controller directly, so these settings don't change vibration inside games.")
                font.pixelSize: 11
            }

            Divider { visible: pPad.pad !== null }

            SettingRow {
                objectName: "hapticsRow"
                label: qsTr("Game haptics")
                description: pPad.hapticsDescription(pPad.pad ? pPad.pad.hapticsDevice || "" : "")
                visible: pPad.pad !== null

                Row {
                    spacing: 6

                    Repeater {
                        model: ["hapticLeft", "hapticRight"]

                        delegate: Rectangle {
                            required property var modelData
                            readonly property real level: pPad.pad ? pPad.pad[modelData] : 0
                            objectName: modelData + "Bar"
                            width: 10
                            height: 34
                            radius: 3
                            color: Qt.rgba(1, 1, 1, 0.08)

                            Rectangle {
                                objectName: "hapticFill"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                height: parent.height * Math.max(0, Math.min(1, parent.level))
                                radius: 3
                                color: Theme.accent
                            }
                        }
                    }
                }
            }
        }

        // --- Controller card -------------------------------------------
        Card {
            objectName: "padCardCard"
            heading: qsTr("Controller card")

            SettingRow {
                objectName: "showOnGameRow"
                label: qsTr("Show on the game")
                description: qsTr("The same switch as the Controller tile on the Overlays page.")

                Switch {
                    objectName: "showOnGameSwitch"
                    enabled: pPad.padCard !== null
                    checked: pPad.padCard !== null && pPad.padCard.on === true
                    Accessible.name: qsTr("Show controller on the game")
                    onToggled: pPad.padCard.setOn(checked)
                }
            }

            Divider { visible: pPad.pad !== null }

            SettingRow {
                objectName: "view3dRow"
                label: qsTr("3D controller")
                description: qsTr("A 3D DualSense that tilts with your controller (needs a controller with motion sensors, like DualSense or DualShock 4). Off: flat picture.")
                visible: pPad.pad !== null

                Switch {
                    objectName: "view3dSwitch"
                    checked: !!pPad.pad && pPad.pad.view3d === true
                    Accessible.name: qsTr("3D controller")
                    onToggled: pPad.pad.view3d = checked
                }
            }
        }

        Item {
            implicitHeight: 12
        }
    }
}
