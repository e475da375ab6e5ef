// A card of the card menu: its switch.
import QtQml

QtObject {
    property bool on: true
    function setOn(value) { on = value }
}
