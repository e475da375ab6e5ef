// A window of a game's size that holds the crop editor the way the overlay
// window does (a loader that fills it, the Material dark style with the
// user's accent, no keyboard focus), over a stand-in picture of the game.
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import Korvel

Window {
    id: win
    property alias picture: picture.visible
    property alias editorActive: loader.active
    readonly property Item editor: loader.item

    width: 1600
    height: 900
    color: "#000000"
    title: "KORVEL crop editor test"
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowDoesNotAcceptFocus

    Material.theme: Material.Dark
    Material.accent: Theme.accent

    GamePicture {
        id: picture
        anchors.fill: parent
    }

    Loader {
        id: loader
        anchors.fill: parent
        z: 20
        sourceComponent: Component { CropEditor {} }
    }
}
