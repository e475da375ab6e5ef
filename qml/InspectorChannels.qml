import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel
import "StudioModel.js" as StudioModel

// The channels of a stereo sound (a layer or a lane of the clip): each side
// on or muted, the balance and the layout. Every change goes through the
// page's setChan for the row the inspector shows.
ColumnLayout {
    id: block

    required property var ins
    readonly property var chan: ins.chan
    readonly property bool centred: StudioModel.roundUp(chan.bal) === 0

    function send(patch) {
        if (ins.chanRow)
            ins.page.setChan(ins.chanRow, patch)
    }
    function centre() {
        send({ bal: 0 })
    }

    spacing: 6

    component SideCard: Rectangle {
        id: card
        property string letter
        property string side
        property bool on: true
        signal flip()
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 38
        radius: 10
        color: on ? Theme.surface : Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.18)
        border.width: 1
        border.color: on ? Theme.border : Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.55)
        Text {
            anchors.centerIn: parent
            text: card.letter + "  " + (card.on ? qsTr("%1 on") : qsTr("%1 muted")).arg(card.side)
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: card.on ? Theme.text : "#ff8a9a"
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: card.flip()
        }
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: on
        Accessible.onPressAction: card.flip()
        Accessible.onToggleAction: card.flip()
    }

    Lbl { text: qsTr("CHANNELS") }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SideCard {
            objectName: "leftCard"
            letter: "L"
            side: qsTr("Left")
            on: block.chan.l
            Accessible.name: block.ins.chanName + " left side"
            onFlip: block.send({ l: !on })
        }
        SideCard {
            objectName: "rightCard"
            letter: "R"
            side: qsTr("Right")
            on: block.chan.r
            Accessible.name: block.ins.chanName + " right side"
            onFlip: block.send({ r: !on })
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Lbl {
            Layout.fillWidth: true
            text: qsTr("BALANCE")
        }
        // The digits of the UI font (DejaVu Sans) are tabular.
        Text {
            objectName: "balanceText"
            text: block.ins.page.balText(block.chan.bal)
            font.pixelSize: 11
            color: Theme.text
        }
    }
    InspectorSlider {
        id: balSlider
        objectName: "balSlider"
        Layout.fillWidth: true
        from: -100
        to: 100
        stepSize: 5
        value: block.chan.bal
        Accessible.name: block.ins.chanName + qsTr(" balance")
        onMoved: block.send({ bal: value })
        // The slider has no double-click of its own: a second tap centres
        // (a passive watch, so drags stay the slider's). The slider handles
        // the same release after its handlers and puts its handle where the
        // tap was: the centring comes once that is done.
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onDoubleTapped: Qt.callLater(block.centre)
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "L 100"
            font.pixelSize: 10
            color: Theme.textMuted
        }
        Item { Layout.fillWidth: true; Layout.preferredWidth: 1 }
        Text {
            objectName: "centreLabel"
            text: qsTr("Centre")
            font.pixelSize: 10
            font.underline: !block.centred
            color: block.centred ? Theme.textMuted : Theme.accentSoft
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: block.centre()
            }
            Accessible.role: Accessible.Button
            Accessible.name: block.ins.chanName + qsTr(" balance centre")
            Accessible.onPressAction: block.centre()
        }
        Item { Layout.fillWidth: true; Layout.preferredWidth: 1 }
        Text {
            text: "R 100"
            font.pixelSize: 10
            color: Theme.textMuted
        }
    }

    Lbl {
        Layout.topMargin: 4
        text: qsTr("LAYOUT")
    }
    Seg {
        objectName: "layoutSeg"
        options: [["stereo", qsTr("Stereo")], ["mono", qsTr("Mono")], ["swap", qsTr("Swap L / R")]]
        value: block.chan.mode
        accessiblePrefix: block.ins.chanName + " "
        onPicked: v => block.send({ mode: v })
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: Theme.textMuted
        text: qsTr("Applies to what you hear here and to the export. The original clip is never changed.")
    }
}
