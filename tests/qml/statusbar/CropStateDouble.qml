// The capture crop as the status bar reads it: the switch, its label and the
// editor switch.
import QtQml

QtObject {
    property bool enabled: false
    property bool editing: false
    property string label: "16:9"
}
