import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel
import "TimelineModel.js" as TimelineModel

// The head of a lane: the lane's colour and name (with the clip's facts on
// the video lane and the channel tag on sound lanes), the left and right
// switches of a stereo lane, the mute button and the level. It keeps no
// state: every value comes from the page's row functions and every change
// goes through its row operations. A click on the head selects a layer or
// a source lane.
Rectangle {
    id: head

    required property var row
    // (The row, the view and the page may go first when the timeline is
    // taken down.)
    readonly property var st: row ? row.st : null
    readonly property var page: row ? row.page : null
    readonly property var info: row ? row.info : ({})
    readonly property string kind: info.kind || ""
    readonly property bool stereo: !!row && row.stereo
    readonly property var chan: row ? row.chan : ({ l: true, r: true })
    readonly property var vinfo: st ? st.vinfo : null
    readonly property string vinfo1: st ? st.vinfo1 : ""
    readonly property string vinfo2: st ? st.vinfo2 : ""

    readonly property string name: ask("rowName", "")
    readonly property bool muted: ask("rowMuted", false)
    readonly property bool hasVolume: ask("rowHasVolume", false)
    readonly property real db: ask("rowDb", 0)
    readonly property bool master: kind === "master"

    // The page's row function `fn` for this row.
    function ask(fn, fallback) { return page ? page[fn](info) : fallback }

    radius: 8
    color: !!row && row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16) : Theme.surface
    border.width: 1
    border.color: !!row && row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.border

    Accessible.role: kind === "source" ? Accessible.Button : Accessible.NoRole
    Accessible.name: kind === "source" ? name + " lane" : ""
    Accessible.onPressAction: {
        if (kind === "source")
            page.selectSource(info.k)
    }

    // A left or right switch of a stereo lane.
    component ChanSwitch: Rectangle {
        id: sw
        property string letter
        property string side
        property bool on: true
        signal flip()
        width: 20
        height: head.height > 40 ? 18 : 12
        radius: 5
        color: on ? Theme.surfaceRaised : Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.2)
        border.width: 1
        border.color: on ? Theme.border : Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.6)
        Accessible.role: Accessible.CheckBox
        Accessible.name: head.name + " " + side + " channel"
        Accessible.checkable: true
        Accessible.checked: on
        Accessible.onToggleAction: flip()
        Accessible.onPressAction: flip()
        Text {
            anchors.centerIn: parent
            text: sw.letter
            font.weight: Font.Black
            font.pixelSize: sw.height > 14 ? 10 : 8
            font.strikeout: !sw.on
            color: sw.on ? Theme.text : "#ff8a9a"
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: sw.flip()
        }
    }

    // Behind the controls, so that they keep their own clicks.
    MouseArea {
        objectName: "headClick"
        anchors.fill: parent
        enabled: head.kind === "layer" || head.kind === "source"
        onClicked: {
            if (head.kind === "layer")
                head.page.selLayer = head.info.i
            else
                head.page.selectSource(head.info.k)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 6

        Rectangle {
            objectName: "colorBar"
            Layout.preferredWidth: 6
            Layout.preferredHeight: 18
            radius: 3
            color: head.ask("rowColor", "transparent")
        }

        Column {
            id: names
            objectName: "names"
            Layout.preferredWidth: head.kind === "video" ? head.width - 40
                                   : head.kind === "layer" && !!head.page && head.page.isVisualLayer(head.row.ly) ? 150
                                   : 62
            Layout.minimumWidth: 40
            spacing: 1

            Text {
                objectName: "name"
                width: names.width
                text: head.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: head.muted ? Theme.textMuted : Theme.text
            }
            Text {
                objectName: "info1"
                visible: head.kind === "video" && text !== ""
                width: names.width
                text: head.vinfo1
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 10
                color: Theme.textMuted
            }
            Text {
                id: info2
                objectName: "info2"
                visible: head.kind === "video" && text !== ""
                width: names.width
                text: head.vinfo2
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 10
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: "Video info " + head.vinfo1 + " · " + head.vinfo2

                MouseArea {
                    id: info2Mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                }
                ToolTip {
                    objectName: "infoTip"
                    visible: info2Mouse.containsMouse && !!head.vinfo
                    delay: 400
                    text: TimelineModel.vinfoTip(head.vinfo, head.vinfo1, head.vinfo2)
                }
            }
            Text {
                objectName: "tag"
                visible: text !== "" && (head.kind === "source" || head.hasVolume)
                width: names.width
                text: head.ask("chanTag", "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 8
                font.bold: true
                font.letterSpacing: 0.8
                color: head.ask("chanChanged", false) ? Theme.warning : Theme.textMuted
            }
        }

        Column {
            objectName: "switches"
            visible: head.stereo
            spacing: 2
            ChanSwitch {
                objectName: "switchL"
                letter: "L"
                side: "left"
                on: head.chan.l
                onFlip: head.page.setChan(head.info, { l: !on })
            }
            ChanSwitch {
                objectName: "switchR"
                letter: "R"
                side: "right"
                on: head.chan.r
                onFlip: head.page.setChan(head.info, { r: !on })
            }
        }

        Item {
            objectName: "spacer"
            visible: !head.stereo && head.hasVolume && !head.master
            Layout.preferredWidth: 20
        }

        Rectangle {
            id: mute
            objectName: "mute"
            visible: head.hasVolume && !head.master
            Layout.preferredWidth: 20
            Layout.preferredHeight: 18
            radius: 5
            color: head.muted ? Theme.warning : "transparent"
            border.width: 1
            border.color: head.muted ? Theme.warning : Theme.border
            Accessible.role: Accessible.CheckBox
            Accessible.name: head.name + " mute"
            Accessible.checkable: true
            Accessible.checked: head.muted
            Accessible.onToggleAction: head.page.toggleRowMute(head.info)
            Accessible.onPressAction: head.page.toggleRowMute(head.info)
            Text {
                anchors.centerIn: parent
                text: "M"
                font.pixelSize: 10
                font.bold: true
                color: head.muted ? Theme.bg : Theme.textMuted
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: head.page.toggleRowMute(head.info)
            }
        }

        InspectorSlider {
            objectName: "level"
            visible: head.hasVolume
            Layout.fillWidth: true
            Layout.minimumWidth: 24
            Layout.preferredWidth: 40
            Layout.preferredHeight: 24
            from: -30
            to: 12
            stepSize: 0.5
            snapMode: Slider.SnapAlways
            value: head.db
            onMoved: head.page.setRowDb(head.info, value)
            Accessible.name: head.name + " volume"
        }

        Text {
            objectName: "levelText"
            visible: head.hasVolume
            Layout.preferredWidth: 38
            horizontalAlignment: Text.AlignRight
            text: head.page ? head.page.dbText(head.db) : ""
            font.pixelSize: 10
            color: Theme.textMuted
        }

        Item {
            objectName: "filler"
            visible: !head.hasVolume
            Layout.fillWidth: true
        }
    }
}
