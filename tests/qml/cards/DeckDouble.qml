// The Deck server as the settings pages read it: every property of
// DeckServer, the two switches recording their writes, and the four calls
// recording what was asked ([name, argument]). A test sets the state the
// server would report; the calls change nothing by themselves.
import QtQml

QtObject {
    property bool enabled: false
    property int port: 47290
    property bool running: false
    property string error: ""
    property var addresses: []
    property bool pairing: false
    property bool pairingLocked: false
    property string pairingCode: ""
    property string pairingUri: ""
    property string pairingQr: ""
    property bool pairingRemote: false
    property int pairingSecondsLeft: 0
    property var devices: []
    property int connectedCount: 0
    property string testPairingUri: ""
    property bool remote: true
    property string remoteState: "off"
    property string remoteHost: ""
    property string remoteReason: ""

    property var calls: []
    property var writes: []
    onEnabledChanged: writes = writes.concat([["enabled", enabled]])
    onRemoteChanged: writes = writes.concat([["remote", remote]])

    function startPairing() { calls = calls.concat([["startPairing"]]) }
    function stopPairing() { calls = calls.concat([["stopPairing"]]) }
    function removeDevice(id) { calls = calls.concat([["removeDevice", id]]) }
    function retryRemote() { calls = calls.concat([["retryRemote"]]) }
}
