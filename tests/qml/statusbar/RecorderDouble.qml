// The capture-to-file object as the status bar reads it, counting the calls.
import QtQml

QtObject {
    property bool recording: false
    property bool busy: false
    property int seconds: 0
    property bool replayEnabled: false
    property bool replayActive: false
    property var calls: []

    function toggleRecording() { calls = calls.concat(["toggleRecording"]) }
    function takeScreenshot() { calls = calls.concat(["takeScreenshot"]) }
    function saveReplay() { calls = calls.concat(["saveReplay"]) }
    function addMarker() { calls = calls.concat(["addMarker"]) }
}
