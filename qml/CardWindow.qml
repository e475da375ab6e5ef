// A window of its own over the game for one card whose content redraws on
// steps of its own (the microphone's spectrum, the clock's seconds). Drawn
// in the overlay window, each of those steps redrew the whole game-sized
// window; here a step redraws the card's rectangle only, and the overlay
// window draws again only when something in it changes. The window stands
// exactly over the card's frame, lets every click through to the overlay
// window below (which keeps the card's mouse, highlight and handle) and
// shows only while the content stands in it and the frame shows the card on
// a shown overlay.
import QtQuick

Window {
    id: win

    // The card's frame in the overlay window.
    required property Item frame
    // The item the frame's content is placed in while it is drawn here; it
    // scales the content the way the frame does.
    readonly property Item holder: holderItem

    // (Any Qt Quick window: the type Window would refuse one not made in QML.)
    readonly property var overlay: frame.Window.window
    readonly property bool shown: !!overlay && overlay.visible && frame.visible && frame.hasSize
                                  && frame.inOwnWindow

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    title: "KORVEL card " + frame.cardId

    x: overlay ? overlay.x + frame.area.x + frame.x : 0
    y: overlay ? overlay.y + frame.area.y + frame.y : 0
    width: Math.max(1, frame.width)
    height: Math.max(1, frame.height)
    visible: shown

    Item {
        id: holderItem
        objectName: "cardWindowHolder"
        transform: Scale {
            origin.x: 0
            origin.y: 0
            xScale: win.frame.body && win.frame.body.implicitWidth > 0
                    ? win.frame.width / win.frame.body.implicitWidth : win.frame.s
            yScale: win.frame.body && win.frame.body.implicitHeight > 0
                    ? win.frame.height / win.frame.body.implicitHeight : win.frame.s
        }
    }

    Component.onCompleted: app.registerCardWindow(win)
}
