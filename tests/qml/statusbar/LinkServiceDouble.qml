// The friends Link as the status bar reads it.
import QtQml

QtObject {
    property bool active: false
    property string state: "off"
    property int friendCount: 0
}
