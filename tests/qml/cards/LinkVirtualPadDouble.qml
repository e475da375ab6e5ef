// The Link's virtual controller as app.linkPad: whether its backend and
// driver are there, and whether it is plugged and driven.
import QtQml

QtObject {
    property bool supported: true
    property bool available: true
    property bool plugged: false
    property bool injecting: false
    signal changed()
}
