// The row that resizes the attached game's window to a streaming size and
// puts it back: its name and explanation, and under them the sizes, which
// wrap onto more lines in a narrow card. The controller reports the outcome
// only through its size text and its resized mark; a refused size shows as
// the size the game kept.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    property alias label: head.label
    property alias description: head.description

    Layout.fillWidth: true
    Layout.fillHeight: false
    spacing: 10

    SettingRow {
        id: head
        label: qsTr("Game window size")
        description: app.attached
                     ? qsTr("Now %1. Windowed and borderless games render at their window size, so set it to what friends receive and nothing is scaled on the way (1920×1080 matches the 1080p tiers, 3840×2160 is 4K — borderless works best when it's as big as your screen). Full-screen games can't be resized here — switch them to windowed first.").arg(app.gameSizeText)
                     : qsTr("Attach to a game first.")
    }

    Flow {
        Layout.fillWidth: true
        spacing: 6

        Repeater {
            model: [
                { tier: "HD", w: 1280, h: 720 },
                { tier: "FHD", w: 1920, h: 1080 },
                { tier: "QHD", w: 2560, h: 1440 },
                { tier: "4K", w: 3840, h: 2160 },
            ]
            delegate: Button {
                required property var modelData
                text: modelData.tier + "  " + modelData.w + "×" + modelData.h
                enabled: app.attached
                Accessible.name: "Resize game window to " + modelData.w + "x" + modelData.h
                onClicked: app.resizeGame(modelData.w, modelData.h)
            }
        }

        Button {
            flat: true
            text: qsTr("Original")
            enabled: app.gameResized
            Accessible.name: qsTr("Restore game window size")
            onClicked: app.restoreGameSize()
        }
    }
}
