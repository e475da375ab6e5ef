// The members of the live chat reader that the chat card reads: the
// message records (oldest first), whether chat is being fetched, the
// status line, and the calls that change them.
import QtQml

QtObject {
    property var messages: []
    property bool running: false
    property string status: ""
    function start() { running = true }
    function stop() { running = false }
    function clear() { messages = [] }
}
