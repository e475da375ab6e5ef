// Test double of the game launcher: recent list, launch state, and the
// answers of launch().
import QtQml

QtObject {
    property var recent: []
    property string launchingKey: ""
    property string launchingTitle: ""
    property string launchResult: ""
    property var launchCalls: []
    property var removeCalls: []
    property int refreshCount: 0

    // Closing the attached game.
    property bool closing: false
    property bool forceQuitReady: false
    property string closingKey: ""
    property var closeCalls: []
    property var killCalls: []

    function closeGame(key) {
        closeCalls = closeCalls.concat([key])
        return ""
    }

    function killGame(key) {
        killCalls = killCalls.concat([key])
        return ""
    }

    function refresh() { ++refreshCount }

    function launch(key) {
        launchCalls = launchCalls.concat([key])
        return launchResult
    }

    function remove(key) {
        removeCalls = removeCalls.concat([key])
        const out = recent.filter(function (e) { return e.key !== key })
        if (out.length === recent.length)
            return false
        recent = out
        return true
    }
}
