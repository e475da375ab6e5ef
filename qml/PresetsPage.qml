// Settings page 14, Game presets: the automatic use of presets, saving the
// attached game's workspace, and one row per saved preset with its picture,
// its Load and Remove buttons; a picture opens large in a viewer. Everything
// shown is bound to app.presets and the attached game; names come from
// window titles and are shown as plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pPresets
    objectName: "presetsPage"

    property var win: null

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pPresets.availableWidth - 72
        spacing: 18

        Card {
            id: presetCard
            objectName: "presetCard"
            heading: qsTr("Game presets")

            readonly property var gp: app.presets
            // has() carries no notification: the list's revision and the
            // attached game make the binding look again.
            property int revision: 0
            readonly property bool hasCurrent: revision >= 0 && !!gp && !!app.attached && gp.has(app.attachedExe)
            readonly property var entries: gp ? gp.presets : []

            Connections {
                target: presetCard.gp ? presetCard.gp : null
                ignoreUnknownSignals: true
                function onPresetsChanged() { presetCard.revision++ }
            }

            SettingRow {
                objectName: "useRow"
                label: qsTr("Use a saved preset when a game is attached")
                description: !presetCard.gp ? ""
                             : presetCard.gp.activeName !== ""
                               ? qsTr("Using \"%1\" for %2. Detaching puts your previous layout back (except what you changed while playing).").arg(presetCard.gp.activeName).arg(app.attachedExe)
                               : qsTr("A preset remembers every card's place, size and on/off, the crop, the crosshair, the status bar and the recording options for one game.")

                Switch {
                    objectName: "useSwitch"
                    checked: !!presetCard.gp && presetCard.gp.enabled
                    enabled: !!presetCard.gp
                    Accessible.name: qsTr("Use game presets")
                    onToggled: {
                        if (presetCard.gp)
                            presetCard.gp.enabled = checked
                        // The switch follows the engine again.
                        checked = Qt.binding(function() { return !!presetCard.gp && presetCard.gp.enabled })
                    }
                }
            }
            Divider {}
            SettingRow {
                objectName: "saveRow"
                label: app.attached ? qsTr("This game: %1").arg(app.attachedExe)
                                    : qsTr("Attach to a game to save a preset for it")
                description: !app.attached ? ""
                             : presetCard.hasCurrent ? qsTr("Saving again replaces the preset with the layout you have now.")
                                                     : qsTr("Saves the layout and recording options you have right now.")

                Button {
                    objectName: "saveButton"
                    text: presetCard.hasCurrent ? qsTr("Save preset again") : qsTr("Save preset for this game")
                    enabled: !!app.attached && !!presetCard.gp
                    highlighted: !presetCard.hasCurrent
                    Accessible.name: qsTr("Save preset for this game")
                    onClicked: presetCard.gp.saveCurrent(app.attachedExe,
                                                         app.attachedTitle !== "" ? app.attachedTitle : app.attachedExe)
                }
            }

            Repeater {
                objectName: "presetRows"
                model: presetCard.entries

                delegate: ColumnLayout {
                    id: entryRow
                    required property var modelData
                    required property int index
                    readonly property bool loading: !!presetCard.gp && presetCard.gp.loadingExe === modelData.exe
                    readonly property bool here: !!app.attached && String(app.attachedExe).toLowerCase() === modelData.exe

                    objectName: "presetRow" + index
                    Layout.fillWidth: true
                    spacing: 14

                    Divider {}

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 16

                        Rectangle {
                            objectName: "thumbBox"
                            Layout.preferredWidth: 192
                            Layout.preferredHeight: 108
                            radius: 8
                            color: Theme.bg
                            border.width: 1
                            border.color: Theme.border
                            clip: true

                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("View picture of %1").arg(entryRow.modelData.name)
                            Accessible.onPressAction: if (entryRow.modelData.thumb !== "") presetPreview.show(entryRow.modelData)

                            Image {
                                objectName: "thumb"
                                anchors.fill: parent
                                anchors.margins: 1
                                source: entryRow.modelData.thumb
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                cache: false
                                smooth: true
                                visible: status === Image.Ready
                            }
                            Caption {
                                objectName: "thumbPlaceholder"
                                anchors.centerIn: parent
                                width: parent.width - 16
                                visible: entryRow.modelData.thumb === ""
                                text: qsTr("Picture comes the next time this preset is used")
                                font.pixelSize: 11
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                            }
                            MouseArea {
                                objectName: "thumbMouse"
                                anchors.fill: parent
                                enabled: entryRow.modelData.thumb !== ""
                                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                                onClicked: presetPreview.show(entryRow.modelData)
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            Label {
                                objectName: "presetName"
                                Layout.fillWidth: true
                                text: entryRow.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Caption {
                                objectName: "presetFacts"
                                text: qsTr("%1 · %2 values · saved %3").arg(entryRow.modelData.exe)
                                      .arg(entryRow.modelData.keys)
                                      .arg(String(entryRow.modelData.saved).replace("T", " ").substring(0, 16))
                            }
                            Caption {
                                objectName: "presetWindow"
                                text: entryRow.modelData.window !== ""
                                      ? qsTr("Game window: %1").arg(entryRow.modelData.window)
                                      : qsTr("Game window place not saved yet — save the preset again to keep it")
                            }
                        }

                        Button {
                            id: loadButton
                            objectName: "loadButton"
                            icon.source: "res/icons/play.svg"
                            text: entryRow.loading ? qsTr("Starting…")
                                                   : entryRow.here ? qsTr("Load again") : qsTr("Load")
                            enabled: !entryRow.loading
                            highlighted: !entryRow.here
                            Accessible.name: qsTr("Load preset %1").arg(entryRow.modelData.name)
                            onClicked: presetCard.gp.loadWorkspace(entryRow.modelData.exe)
                            hoverEnabled: true
                            ToolTip.visible: hovered
                            ToolTip.delay: 500
                            ToolTip.text: entryRow.here
                                          ? qsTr("Put this preset's cards, crop and game window back")
                                          : qsTr("Start the game, attach it, and put its cards, crop and window where you saved them")
                        }
                        Button {
                            objectName: "removeButton"
                            flat: true
                            text: qsTr("Remove")
                            Accessible.name: qsTr("Remove preset %1").arg(entryRow.modelData.name)
                            onClicked: presetCard.gp.remove(entryRow.modelData.exe)
                        }
                    }
                }
            }

            Caption {
                objectName: "emptyCaption"
                visible: !!presetCard.gp && presetCard.entries.length === 0
                text: qsTr("No presets yet. Arrange your cards for a game, then press Save preset for this game.")
            }
        }
    }

    Popup {
        id: presetPreview
        objectName: "presetPreview"

        property var item: null

        function show(entry) {
            item = entry
            open()
        }

        parent: Overlay.overlay
        modal: true
        focus: true
        anchors.centerIn: parent
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 16
        width: parent ? Math.min(parent.width - 80, 1280) : 1200
        height: parent ? Math.min(parent.height - 80, contentItem.implicitHeight + 32) : 800

        Overlay.modal: Rectangle { color: "#b3000000" }

        background: Rectangle {
            radius: Theme.radiusCard
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
        }

        contentItem: ColumnLayout {
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        objectName: "previewName"
                        Layout.fillWidth: true
                        text: presetPreview.item ? presetPreview.item.name : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Caption {
                        objectName: "previewCaption"
                        text: presetPreview.item
                              ? qsTr("%1 · what your clips and live stream look like with this preset").arg(presetPreview.item.exe)
                              : ""
                    }
                }
                Button {
                    objectName: "previewClose"
                    flat: true
                    text: qsTr("Close")
                    Accessible.name: qsTr("Close picture")
                    onClicked: presetPreview.close()
                }
            }

            Image {
                id: previewImage
                objectName: "previewImage"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(width * (implicitWidth > 0 ? implicitHeight / implicitWidth : 9 / 16),
                                                 presetPreview.parent ? presetPreview.parent.height - 200 : 700)
                source: presetPreview.item ? presetPreview.item.thumb : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                smooth: true
                mipmap: true
            }
        }
    }
}
