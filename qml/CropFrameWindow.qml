// The capture crop on the game while it is not edited: a thin accent line
// just outside the crop, a light dimming of everything outside it and, while
// a capture with a fixed crop size runs, a tag with the size. A window of its
// own that lets every click through and is never captured: it draws only
// outside the crop, so a capture of the crop never holds any of it.
import QtQuick
import QtQuick.Controls

Window {
    id: win

    required property Window overlay

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    title: "KORVEL crop frame"

    x: overlay ? overlay.x : 0
    y: overlay ? overlay.y : 0
    width: Math.max(1, overlay ? overlay.width : 0)
    height: Math.max(1, overlay ? overlay.height : 0)

    readonly property rect cr: app.capture ? app.capture.crop : Qt.rect(0, 0, 1, 1)
    readonly property bool cropped: cr.width < 0.9999 || cr.height < 0.9999
    readonly property real fx: Math.floor(cr.x * width + 0.5)
    readonly property real fy: Math.floor(cr.y * height + 0.5)
    readonly property real fw: Math.floor(cr.width * width + 0.5)
    readonly property real fh: Math.floor(cr.height * height + 0.5)

    readonly property bool showLine: app.crop ? app.crop.showLine : false
    readonly property bool dimOutside: app.crop ? app.crop.dimOutside : false
    readonly property bool shown: overlay !== null && overlay.visible && app.overlayEnabled && cropped
                                  && !(app.crop ? app.crop.editing : false) && (showLine || dimOutside)
    visible: shown

    onShownChanged: console.info("crop frame: " + (shown ? "shown" : "hidden"))

    // 1. The dimming, outside the crop only.
    Item {
        objectName: "dimming"
        anchors.fill: parent
        visible: win.dimOutside
        Rectangle { objectName: "dimAbove"; color: "#52000000"; x: 0; y: 0; width: win.width; height: win.fy }
        Rectangle {
            objectName: "dimBelow"; color: "#52000000"
            x: 0; y: win.fy + win.fh; width: win.width; height: win.height - win.fy - win.fh
        }
        Rectangle { objectName: "dimLeft"; color: "#52000000"; x: 0; y: win.fy; width: win.fx; height: win.fh }
        Rectangle {
            objectName: "dimRight"; color: "#52000000"
            x: win.fx + win.fw; y: win.fy; width: win.width - win.fx - win.fw; height: win.fh
        }
    }

    // 2. The line, on the two pixels just outside each edge.
    Rectangle {
        objectName: "line"
        visible: win.showLine
        x: win.fx - 2
        y: win.fy - 2
        width: win.fw + 4
        height: win.fh + 4
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
    }

    // 3. The size tag while the crop size is fixed. Above the crop when it
    // fits, else below it; a crop as high as the game (9:16 on a landscape
    // game) leaves neither, and the tag then stands beside the crop, top
    // aligned (left of the line where there is room, else right), and inside
    // the crop's top-left corner only when no side has room.
    Rectangle {
        id: tag
        objectName: "sizeTag"
        visible: win.showLine && app.capture !== null && app.capture.cropLocked
        readonly property bool fitsAbove: win.fy - 28 >= 0
        readonly property bool fitsBelow: win.fy + win.fh + 6 + height <= win.height
        readonly property bool fitsLeft: win.fx - 2 - 6 - width >= 0
        readonly property bool fitsRight: win.fx + win.fw + 2 + 6 + width <= win.width
        x: (fitsAbove || fitsBelow) ? Math.max(0, win.fx - 2)
           : fitsLeft ? win.fx - 2 - 6 - width
           : fitsRight ? win.fx + win.fw + 2 + 6
           : win.fx + 6
        y: fitsAbove ? win.fy - 28 : fitsBelow ? win.fy + win.fh + 6 : (fitsLeft || fitsRight) ? win.fy : win.fy + 6
        width: tagRow.implicitWidth + 16
        height: 22
        radius: 6
        color: Theme.accent

        Row {
            id: tagRow
            anchors.centerIn: parent
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "res/icons/crop.svg"
                sourceSize: Qt.size(12, 12)
            }
            Label {
                objectName: "sizeText"
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.accentText
                font.pixelSize: 11
                font.bold: true
                text: {
                    const crop = app.crop
                    const game = crop ? crop.gameSize : Qt.size(0, 0)
                    const w = Math.floor(win.cr.width * game.width / 2 + 0.5) * 2
                    const h = Math.floor(win.cr.height * game.height / 2 + 0.5) * 2
                    let t = "CROP " + w + " × " + h
                    if (crop && crop.ratio !== "free")
                        t += " · " + crop.label
                    return t
                }
            }
        }
    }

    Component.onCompleted: app.registerCropFrame(win)
}
