// The friends' reactions on the game, in a window of their own that lets
// every click through: drawn in the overlay window, the column would need a
// corner of the game inside that window's input region while reactions fly.
// The column stands where the display-only card sets put it: at the bottom
// right of the card set (right margin 8, bottom margin 96), also while the
// cards stand inside the crop. The window reaches above the column, so that
// pictures near the end of their flight are not cut off.
import QtQuick

Window {
    id: win

    required property Window overlay

    // The card set's rectangle in the overlay window.
    readonly property rect cards: overlay && overlay.cardsRect ? overlay.cardsRect : Qt.rect(0, 0, 0, 0)
    readonly property int headroom: 96
    readonly property int rightRoom: 8

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    title: "KORVEL reactions"

    width: Math.ceil(layer.width) + rightRoom
    height: Math.max(1, Math.ceil(layer.height)) + headroom
    x: overlay ? Math.round(overlay.x + cards.x + cards.width - 8 - layer.width) : 0
    y: overlay ? Math.round(overlay.y + cards.y + cards.height - 96 - layer.height - headroom) : 0
    // Shown with the overlay, like the column of the card set, whether the
    // cards are on or not.
    readonly property bool shown: overlay !== null && overlay.visible && cards.height > 0
    visible: shown

    onShownChanged: console.info("reactions: " + (shown ? "shown" : "hidden"))

    HeartsOverlay {
        id: layer
        objectName: "reactionsLayer"
        y: win.headroom
        height: Math.min(420, win.cards.height / 2)
    }

    Component.onCompleted: app.registerReactions(win)
}
