import QtQuick
import QtQuick.Controls
import Korvel

// The MOMENTS rail at the stage's left edge: the clip's markers from the
// recording and those added in the studio, each with a picture of the clip
// at that time (a crop of the timeline's contact sheet), its time, name and
// origin. Adds at the playhead, jumps, renames and removes through the page;
// its own state is which name is being edited and whether the flyout of the
// compact rail is open.
Item {
    id: mo

    required property var page
    required property var strip
    property bool compact: false

    readonly property var items: page && page.moments ? page.moments : []
    readonly property real position: page && page.player ? page.player.position : 0
    readonly property int current: currentAt(items, position)
    // The compact rail's thumbnails: what fits below the two buttons.
    readonly property int capacity: Math.max(0, Math.floor((height - 88) / 30))
    readonly property real flyoutH: Math.min(height, 52 * Math.max(1, items.length) + 6 * items.length + 70)

    function currentAt(list, pos) {
        const p = pos + 60
        let c = -1
        for (let i = 0; i < list.length && list[i].ms <= p; ++i)
            c = i
        return c
    }
    function byKey(key) {
        for (let i = 0; i < items.length; ++i) {
            if (items[i].key === key)
                return items[i]
        }
        return null
    }
    function addHere() { page.addMoment(page.player.position) }

    // A picture of the clip at `ms`: the sheet's tile, as wide as the box
    // and centred in its height.
    component Thumb: Item {
        id: th
        property real ms: 0
        property var strip: null
        readonly property int idx: strip ? strip.stripIndexAt(ms) : 0
        readonly property int cols: strip ? Math.max(1, strip.stripCols) : 1
        readonly property real k: width / Math.max(1, strip ? strip.stripTileW : 0)
        clip: true

        Rectangle {
            anchors.fill: parent
            color: "#1c242e"
        }
        Image {
            objectName: "thumbSheet"
            visible: !!th.strip && th.strip.stripUrl !== "" && th.strip.stripTileW > 0
            source: th.strip ? th.strip.stripUrl : ""
            asynchronous: true
            cache: true
            smooth: true
            mipmap: true
            width: th.cols * (th.strip ? th.strip.stripTileW : 0) * th.k
            height: th.strip ? Math.ceil(th.strip.stripCount / th.cols) * th.strip.stripTileH * th.k : 0
            x: -(th.idx % th.cols) * th.width
            y: th.strip ? -Math.floor(th.idx / th.cols) * th.strip.stripTileH * th.k
                          + (th.height - th.strip.stripTileH * th.k) / 2 : 0
        }
    }

    component AddButton: Rectangle {
        id: ab
        property bool small: false
        signal clicked()

        radius: 9
        color: abMouse.containsMouse ? Theme.surfaceHover : "transparent"
        border.width: 1
        border.color: abMouse.containsMouse ? Theme.textMuted : Theme.border

        Row {
            anchors.centerIn: parent
            spacing: 8
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: ab.small ? "＋" : qsTr("＋ Marker here")
                font.pixelSize: ab.small ? 16 : 12
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                visible: !ab.small
                width: 18
                height: 18
                radius: 4
                color: Theme.surfaceRaised
                border.width: 1
                border.color: Theme.border
                Label {
                    anchors.centerIn: parent
                    text: "M"
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    color: Theme.text
                }
            }
        }
        MouseArea {
            id: abMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: ab.clicked()
        }
        ToolTip.visible: small && abMouse.containsMouse
        ToolTip.delay: 400
        ToolTip.text: qsTr("Add a marker at the playhead   M")
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Add a marker here")
        Accessible.onPressAction: ab.clicked()
    }

    // The rows of the moments. They are kept by the moment's key, so a new
    // list of the same moments (a catalogue change recomputes it) leaves the
    // rows, and a name being typed, as they are.
    component MomentList: ListView {
        id: lv
        property var panel: null
        readonly property var records: panel ? panel.items : []

        function sync() {
            const keys = records.map(r => r.key)
            for (let i = rowModel.count - 1; i >= 0; --i) {
                if (keys.indexOf(rowModel.get(i).key) < 0)
                    rowModel.remove(i)
            }
            for (let i = 0; i < keys.length; ++i) {
                if (i < rowModel.count && rowModel.get(i).key === keys[i])
                    continue
                let j = -1
                for (let n = i + 1; n < rowModel.count; ++n) {
                    if (rowModel.get(n).key === keys[i])
                        j = n
                }
                if (j >= 0)
                    rowModel.move(j, i, 1)
                else
                    rowModel.insert(i, { key: keys[i] })
            }
        }
        onRecordsChanged: sync()
        Component.onCompleted: sync()

        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        model: ListModel { id: rowModel }
        ScrollBar.vertical: ScrollBar {}

        delegate: Component {
        Rectangle {
            id: row
            required property string key
            required property int index
            readonly property var modelData: lv.panel.byKey(key) || ({ ms: 0, name: "", note: "", key: key })
            readonly property real ms: modelData.ms
            readonly property bool on: index === lv.panel.current
            readonly property bool hovered: rowMouse.containsMouse || renMouse.containsMouse || delMouse.containsMouse
            property bool editing: false

            function commit() {
                if (!editing)
                    return
                editing = false
                // The moment as the page holds it now; none when it went away.
                const rec = lv.panel.byKey(key)
                if (rec)
                    lv.panel.page.renameMoment(rec, nameEdit.text)
            }

            width: lv.width - 4
            height: 52
            radius: 10
            color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                      : rowMouse.containsMouse ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: on ? Theme.accent : Theme.border

            Accessible.role: Accessible.Button
            Accessible.name: "Moment " + modelData.name + " at " + lv.panel.page.fmt1(ms)
            Accessible.onPressAction: lv.panel.page.scrubTo(ms)

            Thumb {
                id: rowThumb
                objectName: "rowThumb"
                strip: lv.panel.strip
                x: 6
                y: 6
                width: 68
                height: 40
                ms: row.ms
                Rectangle {
                    x: 4
                    y: parent.height - height - 3
                    width: chipText.implicitWidth + 8
                    height: 15
                    radius: 3
                    color: Qt.rgba(0, 0, 0, 0.65)
                    Label {
                        id: chipText
                        anchors.centerIn: parent
                        text: lv.panel.page.fmt1(row.ms)
                        font.pixelSize: 10
                        font.weight: Font.Bold
                        color: "white"
                    }
                }
            }
            MouseArea {
                id: rowMouse
                objectName: "rowMouse"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: lv.panel.page.scrubTo(row.ms)
                onDoubleClicked: row.editing = true
            }
            Column {
                x: 84
                width: tools.x - 4 - x
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Label {
                    objectName: "nameLabel"
                    visible: !row.editing
                    width: parent.width
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                TextField {
                    id: nameEdit
                    objectName: "nameEdit"
                    visible: row.editing
                    width: parent.width
                    height: 26
                    padding: 4
                    font.pixelSize: 12
                    selectByMouse: true
                    Accessible.name: qsTr("Moment name")
                    onVisibleChanged: {
                        if (visible) {
                            text = row.modelData.name
                            forceActiveFocus()
                            selectAll()
                        }
                    }
                    onAccepted: row.commit()
                    onActiveFocusChanged: if (!activeFocus) row.commit()
                    // Escape closes the field only: it must not reach the
                    // page's Escape, which leaves the editor.
                    Keys.onShortcutOverride: event => { event.accepted = event.key === Qt.Key_Escape }
                    Keys.onEscapePressed: row.editing = false
                }
                Label {
                    width: parent.width
                    text: row.modelData.note
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.textMuted
                }
            }
            Row {
                id: tools
                objectName: "tools"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                opacity: row.hovered ? 1 : 0
                Rectangle {
                    objectName: "renameTool"
                    width: 22
                    height: 22
                    radius: 6
                    color: renMouse.containsMouse ? Theme.surfaceRaised : "transparent"
                    Label {
                        anchors.centerIn: parent
                        text: "✎"
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                    MouseArea {
                        id: renMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.editing = true
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Rename %1").arg(row.modelData.name)
                    Accessible.onPressAction: row.editing = true
                }
                Rectangle {
                    objectName: "removeTool"
                    width: 22
                    height: 22
                    radius: 6
                    color: delMouse.containsMouse ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.2)
                                                  : "transparent"
                    Label {
                        anchors.centerIn: parent
                        text: "✕"
                        font.pixelSize: 11
                        color: delMouse.containsMouse ? Theme.danger : Theme.textMuted
                    }
                    MouseArea {
                        id: delMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: lv.panel.page.removeMoment(row.modelData)
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Remove %1").arg(row.modelData.name)
                    Accessible.onPressAction: lv.panel.page.removeMoment(row.modelData)
                }
            }
        }
        }
    }

    // --- wide
    Column {
        objectName: "wideLayout"
        anchors.fill: parent
        visible: !mo.compact
        spacing: 10

        Row {
            id: header
            objectName: "header"
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: "Moments " + mo.items.length
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "res/icons/marker.svg"
                sourceSize: Qt.size(30, 30)
                width: 15
                height: 15
                opacity: 0.6
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("MOMENTS")
                font.pixelSize: 11
                font.weight: Font.Bold
                font.letterSpacing: 1.2
                color: Theme.textMuted
            }
            Rectangle {
                objectName: "countChip"
                anchors.verticalCenter: parent.verticalCenter
                width: countText.implicitWidth + 14
                height: 18
                radius: 9
                color: Theme.surfaceRaised
                Label {
                    id: countText
                    anchors.centerIn: parent
                    text: String(mo.items.length)
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: Theme.text
                }
            }
        }
        AddButton {
            objectName: "wideAdd"
            width: parent.width
            height: 32
            onClicked: mo.addHere()
        }
        MomentList {
            objectName: "wideList"
            panel: mo
            width: parent.width
            height: parent.height - header.height - 32 - 20 - (hint.visible ? hint.height + 10 : 0)
        }
        Label {
            id: hint
            objectName: "hint"
            visible: mo.height > 300
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("Ctrl + Shift + K while you record drops one here. Click = jump · double-click = rename.")
            font.pixelSize: 11
            lineHeight: 1.15
            color: Theme.textMuted
        }
    }

    // --- compact
    Column {
        id: compactCol
        objectName: "compactLayout"
        anchors.fill: parent
        visible: mo.compact
        spacing: 8

        Rectangle {
            id: flagBtn
            objectName: "flagBtn"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            radius: 10
            color: flagMouse.containsMouse || flyout.opened ? Theme.surfaceHover : Theme.surfaceRaised
            border.width: 1
            border.color: flyout.opened ? Theme.accent : Theme.border
            Image {
                anchors.centerIn: parent
                source: "res/icons/marker.svg"
                sourceSize: Qt.size(34, 34)
                width: 17
                height: 17
            }
            Rectangle {
                objectName: "badge"
                visible: mo.items.length > 0
                width: Math.max(16, badgeText.implicitWidth + 8)
                height: 16
                radius: 8
                x: flagBtn.width - width / 2 - 4
                y: -5
                color: Theme.accent
                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: String(mo.items.length)
                    font.pixelSize: 10
                    font.weight: Font.Black
                    color: Theme.accentText
                }
            }
            function toggle() {
                if (flyout.opened)
                    flyout.close()
                else
                    flyout.open()
            }
            MouseArea {
                id: flagMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: flagBtn.toggle()
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Moments " + mo.items.length
            Accessible.onPressAction: toggle()

            // Parented to the flag button, so that a press on the button
            // does not close it only for the click to open it again; the
            // press then toggles it.
            Popup {
                id: flyout
                objectName: "flyout"
                x: mo.width + 8 - flagBtn.x - compactCol.x
                y: -(flagBtn.y + compactCol.y)
                width: 250
                height: mo.flyoutH
                padding: 10
                modal: false
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                background: Rectangle {
                    radius: 12
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                }
                contentItem: Column {
                    spacing: 8
                    AddButton {
                        objectName: "flyoutAdd"
                        width: parent.width
                        height: 32
                        onClicked: mo.addHere()
                    }
                    MomentList {
                        objectName: "flyoutList"
                        panel: mo
                        width: parent.width
                        height: parent.height - 40
                    }
                }
            }
        }
        AddButton {
            objectName: "smallAdd"
            anchors.horizontalCenter: parent.horizontalCenter
            small: true
            width: 40
            height: 40
            onClicked: mo.addHere()
        }
        Repeater {
            objectName: "minis"
            model: mo.compact ? Math.min(mo.capacity, mo.items.length) : 0
            delegate: Thumb {
                id: mini
                required property int index
                readonly property var rec: mo.items[index]
                anchors.horizontalCenter: compactCol.horizontalCenter
                strip: mo.strip
                width: 36
                height: 22
                ms: rec ? rec.ms : 0
                Rectangle {
                    objectName: "miniFrame"
                    anchors.fill: parent
                    color: "transparent"
                    radius: 5
                    border.width: 1
                    border.color: mini.index === mo.current ? Theme.accent : Theme.border
                }
                MouseArea {
                    id: miniMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: mo.page.scrubTo(mini.ms)
                }
                ToolTip.visible: miniMouse.containsMouse
                ToolTip.delay: 300
                ToolTip.text: (rec ? rec.name : "") + " · " + mo.page.fmt1(ms)
                Accessible.role: Accessible.Button
                Accessible.name: "Moment " + (rec ? rec.name : "") + " at " + mo.page.fmt1(ms)
                Accessible.onPressAction: mo.page.scrubTo(ms)
            }
        }
    }
}
