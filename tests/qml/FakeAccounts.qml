// Test double of the connected accounts (app.accounts) as the settings pages
// see them: every member is settable, the chat channel follows the channel
// list as the real one does, and every call is logged in `calls` as
// [name, arguments...] (a chat channel write as ["chatChannel", id]).
// The sign-in calls move `step` as the real sign-in starts and ends it;
// what Google answers later a test sets itself. The live options of Go Live
// destinations are kept per destination as the real ones are (defaults
// overlaid by what was stored, a channel no longer connected read as the
// first), with no change signal.
import QtQml

QtObject {
    property bool configured: true
    // Maps of id, title, handle, avatar and expired.
    property var youtube: []
    readonly property bool youtubeConnected: youtube.length > 0
    property string chatChannel: ""
    property string step: ""
    property string deviceCode: ""
    property string deviceUrl: ""
    property string deviceQr: ""
    property int deviceSecondsLeft: 0
    property string justConnected: ""
    property string connectError: ""
    property var calls: []
    // Go Live: why the last YouTube set-up failed, the viewer count, and the
    // stored live options by destination id.
    property string liveProblem: ""
    property int viewers: -1
    property var liveStore: ({})

    function log(entry) { calls = calls.concat([entry]) }

    // The stored chat channel while it is connected, else the first one.
    function followChannels() {
        const ids = youtube.map(function (c) { return c.id })
        if (ids.indexOf(chatChannel) < 0)
            chatChannel = ids.length > 0 ? ids[0] : ""
    }
    onYoutubeChanged: followChannels()
    Component.onCompleted: followChannels()
    onChatChannelChanged: log(["chatChannel", chatChannel])

    function connectYoutube() {
        log(["connectYoutube"])
        justConnected = ""
        connectError = ""
        if (!configured) {
            connectError = "YouTube sign-in isn't set up in this build of KORVEL."
            return
        }
        deviceCode = ""
        step = "browser"
    }
    function connectYoutubeOnDevice() {
        log(["connectYoutubeOnDevice"])
        justConnected = ""
        connectError = ""
        step = "device"
    }
    function cancelConnect() {
        log(["cancelConnect"])
        deviceCode = ""
        deviceQr = ""
        step = ""
    }
    function clearJustConnected() {
        log(["clearJustConnected"])
        justConnected = ""
        connectError = ""
    }
    function disconnectYoutube(id) {
        log(["disconnectYoutube", id])
        youtube = youtube.filter(function (c) { return c.id !== id })
    }
    function copyText(text) {
        log(["copyText", text])
    }
    function openYoutubeStudio() {
        log(["openYoutubeStudio"])
    }
    function liveOptions(destId) {
        const ids = youtube.map(function (c) { return c.id })
        const o = Object.assign({ use: true, channel: ids.length > 0 ? ids[0] : "", title: "", privacy: "public",
                                  gameTitle: true, kids: false, chat: true, vod: true }, liveStore[destId] || {})
        if (ids.indexOf(o.channel) < 0)
            o.channel = ids.length > 0 ? ids[0] : ""
        return o
    }
    function setLiveOption(destId, key, value) {
        log(["setLiveOption", destId, key, value])
        if (!destId || ["use", "channel", "title", "privacy", "gameTitle", "kids", "chat", "vod"].indexOf(key) < 0)
            return
        const next = Object.assign({}, liveStore)
        next[destId] = Object.assign({}, next[destId] || {})
        next[destId][key] = value
        liveStore = next
    }
}
