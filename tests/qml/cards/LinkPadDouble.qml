// The friends Link as app.link, for every test: the Link card's and the
// Friends page's members with the calls, which a test sets as it needs, and
// the friends' merged pad map that the controller card reads (a test
// replaces it as a whole; padChanged follows). Each call is recorded in
// `calls` as [name, arguments…] and changes nothing else; `changed()` is
// emitted by the test after it sets the properties.
import QtQml

QtObject {
    property var pad: ({})

    property bool available: true
    property bool active: false
    property string state: "off"
    property string room: ""
    property string inviteUrl: ""
    property string inviteQr: ""
    property string mode: "direct"
    property string stageState: "off"
    property int stageViewers: 0
    property int stageMax: 0
    property bool viewRequest: false
    property int friendCount: 0
    property var friends: []
    property var calls: []
    signal changed()

    function record(entry) { calls = calls.concat([entry]) }

    function toggle() { record(["toggle"]) }
    function copyInvite() { record(["copyInvite"]) }
    function resetInvite() { record(["resetInvite"]) }
    function answerViewRequest(allow) { record(["answerViewRequest", allow]) }
    function giveController(peer) { record(["giveController", peer]) }
    function takeControllerFrom(peer) { record(["takeControllerFrom", peer]) }
    function setStarred(peer, on) { record(["setStarred", peer, on]) }
    function kick(peer) { record(["kick", peer]) }
}
