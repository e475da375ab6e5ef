// The members of the live chat reader that the chat card and the Live chat
// page read: the message records (oldest first), whether chat is being
// fetched, the status line, the manual YouTube source (stored trimmed, every
// stored value logged), whether an API key is saved, and the calls that
// change them. setYoutubeApiKey answers `keyAnswer` and logs every key it
// is handed.
import QtQml

QtObject {
    property var messages: []
    property bool running: false
    property string status: ""
    property string youtubeSource: ""
    property bool youtubeKeySaved: false
    property bool keyAnswer: true
    property var sourceWrites: []
    property string storedSource: ""
    property var keyCalls: []

    // Stored trimmed, as the reader does: the untrimmed write is replaced,
    // and only a value that differs from the stored one is logged.
    onYoutubeSourceChanged: {
        const trimmed = youtubeSource.trim()
        if (trimmed !== youtubeSource) {
            youtubeSource = trimmed
            return
        }
        if (youtubeSource === storedSource)
            return
        storedSource = youtubeSource
        sourceWrites = sourceWrites.concat([youtubeSource])
    }

    function start() { running = true }
    function stop() { running = false }
    function clear() { messages = [] }
    function setYoutubeApiKey(key) {
        keyCalls = keyCalls.concat([key])
        if (!keyAnswer)
            return false
        youtubeKeySaved = String(key).trim() !== ""
        return true
    }
}
