// The microphone's mute switch as the microphone card reads it.
import QtQml

QtObject {
    property bool muted: false
}
