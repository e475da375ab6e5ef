import QtQuick
import Qt5Compat.GraphicalEffects
import Korvel
import "StageView.js" as StageView

// One of the project's layers on the picture's fitted frame (`stage`): a
// caption drawn by the engine, or a still picture, video or camera take,
// placed by its centre and sized by its width as fractions of the picture.
// Shown while the playhead is in its span, and faintly while selected
// outside it. Pressing selects it, dragging moves it and the corner handle
// of the selected layer resizes it; the new values go to the page on
// release. Music and voice layers are never shown.
Item {
    id: lay

    required property var page
    // The picture's fitted frame: the coordinates of every gesture.
    required property Item stage
    // The layer record, as the list's entry.
    required property var modelData
    required property int index
    readonly property var l: modelData
    property real playhead: 0

    readonly property bool active: !!l && playhead >= StageView.layerNum(l, "start", 0)
                                   && playhead < StageView.layerNum(l, "end", 0)
    readonly property bool sel: !!page && page.selLayer === index
    readonly property bool pic: !!l && (l.type === "image" || l.type === "video" || l.type === "camera")
    readonly property bool round: pic && l.round === true
    property real dx: 0
    property real dy: 0
    property real grow: 1

    readonly property var box: StageView.picBox(l, stage.width, grow)
    // The file whose frames this layer shows, while it has not failed once:
    // a missing file is asked for, and reported, a single time.
    readonly property string framePath: !!l && (l.type === "video" || l.type === "camera")
                                        && typeof l.path === "string" ? l.path : ""
    property string failedPath: ""

    visible: !!page && page.isVisualLayer(l) && (active || sel)
    opacity: active ? 1 : 0.35
    width: pic ? box.w : capImg.implicitWidth * grow
    height: pic ? box.h : capImg.implicitHeight * grow
    x: StageView.layerNum(l, "cx", 0.5) * stage.width - width / 2 + dx
    y: StageView.layerNum(l, "cy", 0.5) * stage.height - height / 2 + dy

    Image {
        id: capImg
        objectName: "capImg"
        anchors.fill: parent
        visible: !!lay.l && lay.l.type === "caption"
        asynchronous: false
        cache: false
        source: visible && lay.page && lay.page.studio
                ? lay.page.studio.captionSource(lay.l, Math.round(lay.stage.height)) : ""
    }
    Item {
        id: picBox
        objectName: "picBox"
        anchors.fill: parent
        visible: lay.pic
        opacity: StageView.layerNum(lay.l, "opacity", 1)
        layer.enabled: lay.round
        layer.effect: OpacityMask { maskSource: picMask }

        Image {
            id: picImg
            objectName: "picImg"
            anchors.fill: parent
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            source: {
                if (!lay.pic)
                    return ""
                if (lay.l.type === "image")
                    return lay.l.url || ""
                if (lay.framePath === "" || lay.framePath === lay.failedPath)
                    return ""
                return StageView.clipFrameUrl(lay.framePath, StageView.layerFrameMs(
                                                  lay.playhead, StageView.layerNum(lay.l, "start", 0)))
            }
            onStatusChanged: {
                if (status === Image.Error && lay.framePath !== "")
                    lay.failedPath = lay.framePath
            }
        }
    }
    Item {
        id: picMask
        anchors.fill: parent
        visible: false
        layer.enabled: true

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "black"
        }
    }
    Rectangle {
        objectName: "layFrame"
        anchors.fill: parent
        anchors.margins: -3
        color: "transparent"
        radius: lay.round ? width / 2 : 4
        border.color: Theme.accent
        border.width: lay.sel ? 2 : layMouse.containsMouse ? 1 : 0
    }
    MouseArea {
        id: layMouse
        objectName: "layMouse"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.SizeAllCursor

        property point from

        onPressed: (mouse) => {
            lay.page.selLayer = lay.index
            from = mapToItem(lay.stage, mouse.x, mouse.y)
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const p = mapToItem(lay.stage, mouse.x, mouse.y)
            lay.dx = p.x - from.x
            lay.dy = p.y - from.y
        }
        onReleased: {
            const patch = StageView.movePatch(lay.l, lay.dx, lay.dy, lay.stage.width, lay.stage.height)
            lay.dx = 0
            lay.dy = 0
            if (patch)
                lay.page.layerUpdate(lay.index, patch)
        }
        onCanceled: {
            lay.dx = 0
            lay.dy = 0
        }
    }
    Rectangle {
        objectName: "layHandle"
        visible: lay.sel
        width: 14
        height: 14
        radius: 4
        color: Theme.accent
        border.width: 2
        border.color: "white"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: -7
        anchors.bottomMargin: -7

        MouseArea {
            objectName: "layHandleMouse"
            anchors.fill: parent
            anchors.margins: -4
            cursorShape: Qt.SizeFDiagCursor

            property real x0: 0
            property real w0: 1

            onPressed: (mouse) => {
                x0 = mapToItem(lay.stage, mouse.x, mouse.y).x
                w0 = Math.max(1, lay.width)
            }
            onPositionChanged: (mouse) => {
                if (pressed)
                    lay.grow = StageView.growAt(mapToItem(lay.stage, mouse.x, mouse.y).x, x0, w0)
            }
            onReleased: {
                const patch = StageView.resizePatch(lay.l, lay.pic, lay.grow)
                lay.grow = 1
                if (patch)
                    lay.page.layerUpdate(lay.index, patch)
            }
            onCanceled: lay.grow = 1
        }
    }
}
