// A drop-down of the connected YouTube channels, each with its round picture,
// title and handle. The user of the chooser gives it the list (`channels`,
// optionally one `extra` entry) and the chosen id (`current`), and stores
// what `picked(id)` reports; the chooser itself keeps nothing.
//
// Channel titles, handles and letters come from outside and are shown as
// plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

ComboBox {
    id: control

    property var channels: []
    property var extra: null
    property string current: ""
    readonly property var items: {
        const list = channels || []
        if (!extra)
            return list
        const out = []
        for (let i = 0; i < list.length; ++i)
            out.push(list[i])
        out.push(extra)
        return out
    }

    signal picked(string id)

    // The entry of `current`, else the first entry, else none (-1).
    function indexOfCurrent() {
        const list = items || []
        for (let i = 0; i < list.length; ++i)
            if (list[i] && list[i].id === current)
                return i
        return list.length > 0 ? 0 : -1
    }

    // One entry's round picture; the first letter of its title (or its own
    // letter) stands in until the picture has loaded.
    component Avatar: Rectangle {
        id: avatar

        property var ch: ({})
        property int size: 26
        readonly property alias imageStatus: picture.status
        readonly property alias letterText: letterLabel.text
        readonly property alias letterVisible: letterLabel.visible

        implicitWidth: size
        implicitHeight: size
        radius: size / 2
        color: Theme.accent

        Label {
            id: letterLabel
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            textFormat: Text.PlainText
            color: Theme.accentText
            font.bold: true
            font.pixelSize: Math.round(0.45 * avatar.size)
            text: {
                const c = avatar.ch || {}
                if (c.letter)
                    return String(c.letter)
                const t = c.title ? String(c.title) : ""
                return t !== "" ? t.charAt(0).toUpperCase() : "?"
            }
        }

        Image {
            id: picture
            anchors.fill: parent
            visible: false
            source: (avatar.ch && avatar.ch.avatar) ? avatar.ch.avatar : ""
            sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
            fillMode: Image.PreserveAspectCrop
            smooth: true
        }

        Rectangle {
            id: circleMask
            anchors.fill: parent
            radius: avatar.radius
            visible: false
            layer.enabled: true
        }

        OpacityMask {
            anchors.fill: parent
            visible: picture.status === Image.Ready
            source: picture
            maskSource: circleMask
        }
    }

    model: items
    textRole: "title"
    valueRole: "id"
    implicitHeight: 52
    currentIndex: indexOfCurrent()

    onActivated: {
        picked(currentValue)
        // The combo overwrote the binding on the user's choice: follow
        // `current` again, whatever the handler above did with it.
        currentIndex = Qt.binding(function () { return control.indexOfCurrent() })
    }

    contentItem: RowLayout {
        spacing: 10
        Item { implicitWidth: 4 }
        Avatar {
            objectName: "currentAvatar"
            size: 28
            ch: (control.currentIndex >= 0 && control.items[control.currentIndex]) ? control.items[control.currentIndex] : ({})
        }
        Label {
            Layout.fillWidth: true
            text: control.displayText
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 15
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    delegate: ItemDelegate {
        id: row
        required property var modelData
        required property int index

        width: control.width
        height: 56
        highlighted: control.highlightedIndex === index
        Accessible.name: "Channel " + (modelData.title || "")

        contentItem: RowLayout {
            spacing: 12
            Avatar {
                size: 32
                ch: row.modelData
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.title || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    color: row.index === control.currentIndex ? Theme.accent : Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    visible: !!row.modelData.handle
                    text: row.modelData.handle || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textMuted
                    elide: Text.ElideRight
                }
            }
        }
    }
}
