// The Link as the controller card reads it: the friends' merged pad map,
// which a test replaces as a whole (padChanged follows).
import QtQml

QtObject {
    property var pad: ({})
}
