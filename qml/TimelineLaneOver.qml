import QtQuick
import Korvel
import "TimelineStrip.js" as TimelineStrip

// What a lane area of the timeline `st` draws over its pictures: the block
// of a layer row (press to select, drag the body to move, drag an end to
// trim), the video row's pointer area (hover preview and scrubbing, and the
// simulated hover of test runs), the shading outside Start and End, the
// Start and End lines and the playhead. Fills the lane area; `row` is the
// lane row (`info`, `ly`, `selected`). Every clamp of a move or trim is the
// page's, made once on release.
Item {
    id: over

    required property var st
    required property var row
    // Nothing is read of the timeline once the page is gone.
    readonly property bool live: !!st && !!st.page
    readonly property var page: live ? st.page : null
    readonly property var info: live && row ? row.info : null
    readonly property var ly: live && row ? row.ly : null
    readonly property real wl: width

    anchors.fill: parent

    Rectangle {
        id: block
        objectName: "block"

        readonly property int li: over.info && over.info.kind === "layer" ? over.info.i : -1
        property real dragDx: 0
        property real dragL: 0
        property real dragR: 0
        readonly property real bx: over.ly ? over.st.tx(over.ly.start) * over.wl : 0
        readonly property real bw: over.ly
                                   ? Math.max(6, (over.st.tx(over.ly.end) - over.st.tx(over.ly.start)) * over.wl) : 0
        readonly property color tint: over.live && over.info ? over.st.page.rowColor(over.info) : Theme.text
        function msOf(px) { return px / over.wl * over.st.vspan }
        // The pointer's x in the lane area, which the moving block does not
        // shift.
        function laneX(area, mouse) { return area.mapToItem(over, mouse.x, 0).x }
        function select() { over.page.selLayer = li }

        visible: li >= 0 && !!over.ly
        x: bx + dragDx + dragL
        y: 3
        width: Math.max(6, bw - dragL + dragR)
        height: over.height - 6
        radius: 6
        color: Qt.rgba(tint.r, tint.g, tint.b, over.ly && over.ly.mute === true ? 0.12 : 0.32)
        border.width: over.row && over.row.selected ? 2 : 1
        border.color: over.row && over.row.selected ? Theme.accent : Qt.rgba(1, 1, 1, 0.12)

        Accessible.role: Accessible.Button
        Accessible.name: "Layer " + (over.live && over.info ? over.st.page.rowName(over.info) : "")
        Accessible.onPressAction: select()

        Text {
            objectName: "blockName"
            x: 8
            width: Math.max(0, parent.width - 16)
            anchors.verticalCenter: parent.verticalCenter
            text: over.live && over.info ? over.st.page.rowName(over.info) : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: "white"
        }

        MouseArea {
            id: bodyMouse
            objectName: "blockBody"
            x: 7
            width: Math.max(0, parent.width - 14)
            height: parent.height
            cursorShape: Qt.SizeAllCursor
            property real px0: 0
            onPressed: mouse => {
                block.select()
                px0 = block.laneX(bodyMouse, mouse)
            }
            onPositionChanged: mouse => {
                if (pressed)
                    block.dragDx = block.laneX(bodyMouse, mouse) - px0
            }
            onReleased: {
                const d = block.msOf(block.dragDx)
                block.dragDx = 0
                if (Math.abs(d) > 5)
                    over.page.moveLayer(block.li, d)
            }
            onCanceled: block.dragDx = 0
        }
        MouseArea {
            id: leftMouse
            objectName: "blockLeft"
            width: 8
            height: parent.height
            cursorShape: Qt.SizeHorCursor
            property real px0: 0
            onPressed: mouse => {
                block.select()
                px0 = block.laneX(leftMouse, mouse)
            }
            onPositionChanged: mouse => {
                if (pressed)
                    block.dragL = Math.min(block.bw - 6, block.laneX(leftMouse, mouse) - px0)
            }
            onReleased: {
                const d = block.msOf(block.dragL)
                block.dragL = 0
                over.page.trimLayer(block.li, d, 0)
            }
            onCanceled: block.dragL = 0
        }
        MouseArea {
            id: rightMouse
            objectName: "blockRight"
            anchors.right: parent.right
            width: 8
            height: parent.height
            cursorShape: Qt.SizeHorCursor
            property real px0: 0
            onPressed: mouse => {
                block.select()
                px0 = block.laneX(rightMouse, mouse)
            }
            onPositionChanged: mouse => {
                if (pressed)
                    block.dragR = Math.max(6 - block.bw, block.laneX(rightMouse, mouse) - px0)
            }
            onReleased: {
                const d = block.msOf(block.dragR)
                block.dragR = 0
                over.page.trimLayer(block.li, 0, d)
            }
            onCanceled: block.dragR = 0
        }
    }

    MouseArea {
        id: videoMouse
        objectName: "videoMouse"
        readonly property bool videoRow: !!over.info && over.info.kind === "video"
        visible: videoRow
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor

        function msAt(mx) { return over.st.v0 + Math.max(0, Math.min(1, mx / width)) * over.st.vspan }
        function hoverAt(ms, mx) {
            const p = mapToItem(over.st, mx, 0)
            over.st.hoverAt(ms, p.x, p.y)
        }

        onPositionChanged: mouse => {
            const ms = msAt(mouse.x)
            hoverAt(ms, mouse.x)
            if (pressed)
                over.page.scrubTo(ms)
        }
        onPressed: mouse => over.page.scrubTo(msAt(mouse.x))
        onExited: {
            if (over.live)
                over.st.hoverMs = -1
        }

        property alias testTimer: testTimer
        Timer {
            id: testTimer
            interval: 600
            repeat: true
            running: videoMouse.videoRow && over.st.testHover >= 0 && over.st.visible
            onTriggered: videoMouse.hoverAt(over.st.testHover, over.st.tx(over.st.testHover) * videoMouse.width)
        }
    }

    readonly property var marks: live ? TimelineStrip.marks(wl, st.tx(st.page.inMs), st.tx(st.page.outMs),
                                                            st.tx(st.page.headMs))
                                      : TimelineStrip.marks(wl, 0, 1, -1)

    Rectangle {
        objectName: "shadeLeft"
        x: over.marks.left.x
        width: over.marks.left.w
        height: over.height
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    Rectangle {
        objectName: "shadeRight"
        x: over.marks.right.x
        width: over.marks.right.w
        height: over.height
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    Rectangle {
        objectName: "startLine"
        visible: over.marks.start !== null
        x: over.marks.start === null ? 0 : over.marks.start
        width: 2
        height: over.height
        color: Theme.accent
        opacity: 0.85
    }
    Rectangle {
        objectName: "endLine"
        visible: over.marks.end !== null
        x: over.marks.end === null ? 0 : over.marks.end
        width: 2
        height: over.height
        color: Theme.accent
        opacity: 0.85
    }
    Rectangle {
        objectName: "playhead"
        visible: over.marks.head !== null
        x: over.marks.head === null ? 0 : over.marks.head
        width: 2
        height: over.height
        color: Theme.text
        opacity: 0.85
    }
}
