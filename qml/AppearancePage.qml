// Settings page 7, Appearance: whether the program's own windows may be
// captured, a picture of the settings window, the accent colour (the
// window's eight presets or any colour from a dialog) and a preview of
// common controls in that colour. The page stores nothing itself: the accent
// and the capture choice live in the controller.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

ScrollView {
    id: pLook
    objectName: "appearancePage"

    property var win: null

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    // Text on a preset's swatch: dark on light colours. Luminance of the
    // stored sRGB channels as they are.
    function checkColor(c) {
        return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) > 0.62 ? "#141a22" : "white"
    }

    // The dialog opens on the accent in use, also after an earlier choice
    // in it that the controller did not take as it was.
    function pickCustom() {
        colorDialog.selectedColor = app.accent
        colorDialog.open()
    }

    ColorDialog {
        id: colorDialog
        objectName: "colorDialog"
        title: qsTr("Accent colour")
        selectedColor: app.accent
        onAccepted: app.accent = selectedColor.toString()
    }

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pLook.availableWidth - 72
        spacing: 18

        Card {
            heading: qsTr("Pictures of KORVEL windows")

            SettingRow {
                objectName: "captureRow"
                label: qsTr("Keep KORVEL windows out of screenshots and screen sharing")
                description: app.windowsCapturable
                             ? qsTr("Off: Snipping Tool, OBS and friends can see this window and the game picker. Turn it back on when you're done.")
                             : qsTr("On: Settings and the game picker never appear in recordings, screenshots or what friends see.")

                Switch {
                    objectName: "captureSwitch"
                    checked: !app.windowsCapturable
                    Accessible.name: qsTr("Keep KORVEL windows out of screenshots")
                    onToggled: app.windowsCapturable = !checked
                }
            }
            Divider {}
            SettingRow {
                label: qsTr("Copy a picture of this window")
                description: qsTr("Grabs the Settings window as an image, copies it to the clipboard and saves it under Pictures › KORVEL (or the recordings folder, or KORVEL's data folder if %1 blocks those — the notification shows where). Works even while the window is hidden from capture.").arg(PlatformText.system)

                Button {
                    objectName: "copyPicture"
                    text: qsTr("Copy picture")
                    highlighted: true
                    Accessible.name: qsTr("Copy a picture of this window")
                    onClicked: app.snapshotWindow(pLook.win)
                }
            }
        }

        Card {
            heading: qsTr("Accent colour")

            Caption {
                text: qsTr("Used for highlights, switches, buttons and the cards on your game. Changes right away. The KORVEL logo keeps its own colours.")
            }

            Flow {
                objectName: "swatches"
                Layout.fillWidth: true
                spacing: 14

                Repeater {
                    model: pLook.win ? pLook.win.accentPresets : []

                    delegate: Column {
                        id: swatch
                        required property var modelData
                        required property int index
                        readonly property color presetColor: modelData.color
                        readonly property bool picked: Qt.colorEqual(app.accent, presetColor)

                        objectName: "swatch" + index
                        width: 92
                        spacing: 6

                        Rectangle {
                            id: ring
                            objectName: "ring"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 56
                            height: 56
                            radius: 28
                            color: "transparent"
                            border.width: swatch.picked ? 3 : 0
                            border.color: Theme.text

                            Accessible.role: Accessible.Button
                            Accessible.name: swatch.modelData.name
                            Accessible.onPressAction: app.accent = swatch.modelData.color

                            Rectangle {
                                objectName: "disc"
                                anchors.centerIn: parent
                                width: 44
                                height: 44
                                radius: 22
                                color: swatch.presetColor
                                scale: ringMouse.containsMouse ? 1.08 : 1
                                Behavior on scale { NumberAnimation { duration: Theme.durFast } }
                            }
                            Label {
                                objectName: "check"
                                anchors.centerIn: parent
                                visible: swatch.picked
                                text: "✓"
                                textFormat: Text.PlainText
                                font.pixelSize: 22
                                font.weight: Font.Black
                                color: pLook.checkColor(swatch.presetColor)
                            }
                            MouseArea {
                                id: ringMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: app.accent = swatch.modelData.color
                            }
                        }
                        Label {
                            objectName: "name"
                            width: parent.width
                            text: swatch.modelData.name
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            font.pixelSize: 12
                            font.bold: swatch.picked
                            color: swatch.picked ? Theme.text : Theme.textMuted
                        }
                    }
                }
            }

            Divider {}

            SettingRow {
                objectName: "customRow"
                label: qsTr("Custom colour")
                description: app.accent.toUpperCase()

                Row {
                    spacing: 8

                    Rectangle {
                        objectName: "customDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 28
                        radius: 14
                        color: app.accent
                        border.width: 1
                        border.color: Theme.border
                    }
                    Button {
                        objectName: "pickButton"
                        text: qsTr("Pick…")
                        onClicked: pLook.pickCustom()
                    }
                }
            }
        }

        // Controls in the accent; none of them is bound to a setting.
        Card {
            heading: qsTr("Preview")

            RowLayout {
                spacing: 12

                Button {
                    text: qsTr("Button")
                    highlighted: true
                }
                Switch {
                    objectName: "previewSwitch"
                    checked: true
                }
                Segmented {
                    objectName: "previewSegmented"
                    options: [qsTr("On"), qsTr("Off")]
                    current: 0
                }
                Slider {
                    objectName: "previewSlider"
                    from: 0
                    to: 1
                    value: 0.6
                    Layout.preferredWidth: 160
                }
            }
            RowLayout {
                spacing: 12

                // Like a chip of the status bar on the game.
                Rectangle {
                    objectName: "previewChip"
                    implicitWidth: chipRow.implicitWidth + 28
                    implicitHeight: 36
                    radius: 18
                    color: Theme.surfaceRaised
                    border.width: 1
                    border.color: Theme.accent

                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: Theme.accent
                        }
                        Label {
                            objectName: "chipLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Overlays 4/7")
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                    }
                }
                // Like the figures on the glass cards over the game.
                Label {
                    objectName: "chipTime"
                    text: "00:42"
                    textFormat: Text.PlainText
                    font.pixelSize: 26
                    font.bold: true
                    color: Theme.accentSoft
                }
            }
        }

        Item {
            implicitHeight: 12
        }
    }
}
