// The transparent window over the attached game's client area that carries
// the on-game card set. The controller shows, hides, places and stacks it
// and decides where it takes the mouse; the window itself only lays out its
// modes: the layout mode (dimming, accent border and toolbar, the cards
// draggable) and the crop (the card set inside the crop in use, and the crop
// editor over everything while the crop is edited on the game).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Window {
    id: root

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    visible: false
    title: "KORVEL overlay"

    Material.theme: Material.Dark
    Material.accent: Theme.accent

    // The cards were designed for a game 720 logical pixels high.
    readonly property real baseScale: Math.max(0.5, height / 720)

    readonly property bool cropEditing: app.crop ? app.crop.editing : false
    // The editor's live frame while the crop is edited; else the crop in use
    // by the capture; else the whole game.
    readonly property rect cropRect: {
        if (cropEditing && editorLoader.item && ("fracRect" in editorLoader.item))
            return editorLoader.item.fracRect
        if (app.capture)
            return app.capture.crop
        return Qt.rect(0, 0, 1, 1)
    }
    readonly property bool cardsInCrop: (app.crop ? app.crop.cardsInside : false)
                                        && (cropEditing || cropRect.width < 0.9999 || cropRect.height < 0.9999)

    readonly property real dpr: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property int grid: {
        for (let n = 1; n <= 8; ++n) {
            const v = n * dpr
            if (Math.abs(v - Math.round(v)) < 0.01)
                return n
        }
        return 1
    }
    function px(v) {
        return Math.floor(v / grid + 0.5) * grid
    }

    readonly property var cardList: cards.cardList
    // Where the card set stands in the window (the whole window, or the
    // crop); the reactions window places its column by it.
    readonly property rect cardsRect: Qt.rect(cards.x, cards.y, cards.width, cards.height)
    readonly property Item camView: cards.camView

    // The card contents by card id, handed to the card set as they are;
    // the set's own table unless told otherwise.
    property var cardContents: cards.cardTable

    // 1. Layout dimming with the accent border, under the cards.
    Rectangle {
        id: dimming
        objectName: "layoutDimming"
        anchors.fill: parent
        visible: app.editingOverlay
        color: "#59000000"
        border.color: Theme.accent
        border.width: 3
    }

    // 2. Layout toolbar, above the cards; it shrinks on low game windows so
    // that it leaves the top corners' cards free.
    Rectangle {
        id: toolbar
        objectName: "layoutToolbar"
        visible: app.editingOverlay
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 16
        width: toolbarRow.implicitWidth + 24
        height: toolbarRow.implicitHeight + 12
        radius: 10
        color: "#e60b0f14"
        z: 10
        scale: Math.min(1, Math.max(0.7, root.baseScale * 1.2))
        transformOrigin: Item.Top

        Row {
            id: toolbarRow
            anchors.centerIn: parent
            spacing: 8

            Label {
                anchors.verticalCenter: parent.verticalCenter
                rightPadding: 8
                text: qsTr("Drag overlays to move them · drag the corner dot to resize")
            }
            Button {
                objectName: "resetButton"
                flat: true
                text: qsTr("Reset")
                onClicked: app.resetOverlayLayout()
            }
            Button {
                objectName: "doneButton"
                highlighted: true
                text: qsTr("Done")
                onClicked: app.editingOverlay = false
            }
        }
    }

    // 3. The whole game, also while the card set stands inside a crop.
    Item {
        id: gameArea
        anchors.fill: parent
    }

    // 4. The card set, on the whole game or inside the crop.
    OverlayCards {
        id: cards
        objectName: "overlayCards"
        baseScale: root.baseScale
        gameArea: gameArea
        contents: root.cardContents
        // Everything in this window while the layout or the crop is edited,
        // where the cards' look changes with the highlight and the dimming.
        ownWindows: !app.editingOverlay && !root.cropEditing
        x: root.cardsInCrop ? root.px(root.cropRect.x * root.width) : 0
        y: root.cardsInCrop ? root.px(root.cropRect.y * root.height) : 0
        width: root.cardsInCrop ? root.px(root.cropRect.width * root.width) : root.width
        height: root.cardsInCrop ? root.px(root.cropRect.height * root.height) : root.height
    }

    // 5. The crop editor over everything while the crop is edited.
    Loader {
        id: editorLoader
        objectName: "cropEditorLoader"
        anchors.fill: parent
        z: 20
        active: root.cropEditing
        source: "CropEditor.qml"
    }
}
