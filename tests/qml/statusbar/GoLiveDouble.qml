// The streaming object as the status bar reads it, counting start and stop.
import QtQml

QtObject {
    property bool live: false
    property string state: "off"
    property int seconds: 0
    property string summary: ""
    property int enabledCount: 0
    property var calls: []

    function start() { calls = calls.concat(["start"]); return true }
    function stop() { calls = calls.concat(["stop"]) }
}
