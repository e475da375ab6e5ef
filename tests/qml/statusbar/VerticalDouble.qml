// The 9:16 capture object as the status bar reads it.
import QtQml

QtObject {
    property bool recording: false
    property bool busy: false
    property int seconds: 0
    property var calls: []

    function toggleRecording() { calls = calls.concat(["toggleRecording"]) }
}
