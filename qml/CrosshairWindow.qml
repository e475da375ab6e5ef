// The crosshair over the centre of the game, in a window of its own that
// lets every click through: drawn in the overlay window, it would need the
// centre of the game inside that window's input region.
import QtQuick

Window {
    id: win

    required property Window overlay

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    title: "KORVEL crosshair"

    width: Math.ceil(view.width)
    height: Math.ceil(view.height)
    x: overlay ? overlay.x + Math.floor((overlay.width - width) / 2 + 0.5) : 0
    y: overlay ? overlay.y + Math.floor((overlay.height - height) / 2 + 0.5) : 0
    // Shown with the overlay, while the cards are on and the crosshair is.
    readonly property bool shown: overlay !== null && overlay.visible && app.overlayEnabled && view.on
    visible: shown

    onShownChanged: console.info("crosshair: " + (shown ? "shown" : "hidden") + " style " + view.style)

    CrosshairView {
        id: view
        objectName: "crosshairView"
    }

    Component.onCompleted: app.registerCrosshair(win)
}
