// The microphone's mute switch.
import QtQml

QtObject {
    property bool muted: false
}
