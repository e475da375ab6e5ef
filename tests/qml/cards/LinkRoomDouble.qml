// Test double of the Link host object as the overlay cards read it: the
// room (active, state, friends, viewRequest), the voice levels, the camera
// map, the statistics and the reactions, and the operations the cards call,
// each recorded in `calls` as [name, arguments...].
import QtQuick

QtObject {
    property bool active: false
    property string state: "off"
    property var friends: []
    property bool viewRequest: false
    property var levels: ({})
    property var cams: ({})
    property var net: ({})
    property var calls: []

    signal changed()
    signal reaction(string name, string color, string kind, int count)

    onActiveChanged: changed()
    onStateChanged: changed()
    onFriendsChanged: changed()
    onViewRequestChanged: changed()

    function record(entry) {
        calls = calls.concat([entry])
    }
    function answerViewRequest(allow) { record(["answerViewRequest", allow]) }
    function giveController(peer) { record(["giveController", peer]) }
    function takeController() { record(["takeController"]) }
    function takeControllerFrom(peer) { record(["takeControllerFrom", peer]) }
    function setStarred(peer, on) { record(["setStarred", peer, on]) }
    function setCamBlocked(peer, blocked) { record(["setCamBlocked", peer, blocked]) }
    function setMicMuted(peer, muted) { record(["setMicMuted", peer, muted]) }
}
