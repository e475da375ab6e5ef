import QtQuick
import Qt5Compat.GraphicalEffects

// The gallery page's rounded button: a label with an optional icon, second
// line and key hint, in a plain, a primary (accent) and a danger look. Its
// own `enabled` stands in for the item's, so a disabled button still follows
// the pointer (hovered fill, arrow cursor) but emits nothing.
Rectangle {
    id: button

    property string icon: ""
    property string text: ""
    property string accessibleName: text
    property bool danger: false
    property bool primary: false
    property bool enabled: true
    property string kbd: ""
    property bool iconFlip: false
    property string sub: ""

    signal clicked()

    readonly property bool hovered: mouse.containsMouse
    // Theme.danger moved a third of the way to white.
    readonly property color dangerTint: Qt.tint(Theme.danger, "#55ffffff")
    readonly property color labelColor: primary ? Theme.accentText : danger ? dangerTint : Theme.text
    readonly property color subColor: primary ? Theme.accentText : Theme.textMuted
    // The icons are drawn white: recoloured for danger, and for primary on a
    // light accent whose text is dark.
    readonly property bool iconTinted: danger || (primary && !Qt.colorEqual(Theme.accentText, "#ffffff"))
    readonly property color iconColor: danger ? dangerTint : Theme.accentText

    // The row's width from its parts, so that the button follows a new text
    // at once (a row lays itself out only before the next frame).
    implicitWidth: {
        let w = 0
        let parts = 0
        if (icon !== "") {
            w += 16
            ++parts
        }
        w += Math.max(label.implicitWidth, sub !== "" ? subLabel.implicitWidth : 0)
        ++parts
        if (kbd !== "") {
            w += kbdChip.width
            ++parts
        }
        return w + 8 * (parts - 1) + 22
    }
    implicitHeight: sub !== "" ? 50 : 42
    radius: 12
    opacity: enabled ? 1.0 : 0.5
    color: primary ? (hovered ? Theme.accentPressed : Theme.accent)
         : danger ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, hovered ? 0.24 : 0.12)
         : (hovered ? Theme.surfaceHover : Theme.surfaceRaised)
    border.width: primary ? 0 : 1
    border.color: danger ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.4) : Theme.border

    Behavior on color {
        ColorAnimation { duration: Theme.durFast }
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked()
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Item {
            id: iconBox
            objectName: "icon"
            visible: button.icon !== ""
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter

            Image {
                id: iconImage
                anchors.fill: parent
                source: button.icon
                sourceSize: Qt.size(32, 32)
                fillMode: Image.PreserveAspectFit
                mirror: button.iconFlip
                smooth: true
                visible: !button.iconTinted
            }
            Loader {
                objectName: "iconTint"
                anchors.fill: parent
                active: button.iconTinted
                sourceComponent: ColorOverlay {
                    source: iconImage
                    color: button.iconColor
                }
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter

            Text {
                id: label
                objectName: "label"
                text: button.text
                color: button.labelColor
                font.pixelSize: button.sub !== "" ? 14 : 13
                font.weight: button.sub !== "" ? Font.Bold : Font.DemiBold
                textFormat: Text.PlainText
            }
            Text {
                id: subLabel
                objectName: "sub"
                visible: button.sub !== ""
                text: button.sub
                color: button.subColor
                opacity: 0.8
                font.pixelSize: 11
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
            }
        }

        Rectangle {
            id: kbdChip
            objectName: "kbd"
            visible: button.kbd !== ""
            height: 18
            width: Math.max(18, kbdText.implicitWidth + 8)
            radius: 5
            anchors.verticalCenter: parent.verticalCenter
            color: button.primary ? Qt.rgba(0, 0, 0, 0.18) : Theme.bg
            border.width: button.primary ? 0 : 1
            border.color: Theme.border

            Text {
                id: kbdText
                anchors.centerIn: parent
                text: button.kbd
                color: button.primary ? Theme.accentText : Theme.textMuted
                font.pixelSize: 10
                font.bold: true
                textFormat: Text.PlainText
            }
        }
    }

    MouseArea {
        id: mouse
        objectName: "mouse"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (button.enabled)
                button.clicked()
        }
    }
}
