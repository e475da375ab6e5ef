// Test double of the Go Live controller (app.goLive) as the Go Live page
// sees it: the eight platforms, a list of destinations with the model's
// roles, the state the page shows (all settable), and the destination calls
// with the controller's own limits. The totals follow the list. Every call
// is logged in `calls` as [name, arguments...]; the key store's answers are
// scripted (`keyStoreError` refuses saving and removing, `storedKeys` holds
// what was saved).
import QtQml
import QtQml.Models

QtObject {
    id: goLive

    readonly property var platforms: [
        { id: "youtube", name: "YouTube", codecs: ["h264"], maxVideoKbps: 51000, maxHeight: 2160,
          defaultVideoKbps: 6000, vertical: false, keyPerSession: false,
          servers: [{ label: "Primary (RTMPS)", url: "rtmps://a.rtmps.youtube.com:443/live2" },
                    { label: "Primary (RTMP)", url: "rtmp://a.rtmp.youtube.com/live2" }],
          note: "Stream key: YouTube Studio › Create › Go live › Stream." },
        { id: "twitch", name: "Twitch", codecs: ["h264"], maxVideoKbps: 6000, maxHeight: 1080,
          defaultVideoKbps: 6000, vertical: false, keyPerSession: false,
          servers: [{ label: "Automatic (RTMPS)", url: "rtmps://live.twitch.tv:443/app" }],
          note: "Stream key: Twitch Creator Dashboard › Settings › Stream." },
        { id: "facebook", name: "Facebook", codecs: ["h264"], maxVideoKbps: 9000, maxHeight: 1080,
          defaultVideoKbps: 6000, vertical: false, keyPerSession: false,
          servers: [{ label: "Facebook Live (RTMPS)", url: "rtmps://live-api-s.facebook.com:443/rtmp/" }],
          note: "Facebook gives a new key for each broadcast." },
        { id: "kick", name: "Kick", codecs: ["h264"], maxVideoKbps: 8000, maxHeight: 1080,
          defaultVideoKbps: 6000, vertical: false, keyPerSession: false, servers: [],
          note: "Copy the Stream URL and Stream Key from Kick › Settings › Stream." },
        { id: "tiktok", name: "TikTok LIVE", codecs: ["h264"], maxVideoKbps: 6000, maxHeight: 1080,
          defaultVideoKbps: 6000, vertical: true, keyPerSession: true, servers: [],
          note: "TikTok gives a new server URL and key for every LIVE." },
        { id: "instagram", name: "Instagram Live", codecs: ["h264"], maxVideoKbps: 6000, maxHeight: 1080,
          defaultVideoKbps: 4500, vertical: true, keyPerSession: true, servers: [],
          note: "Create the live video in Instagram's Live Producer first." },
        { id: "x", name: "X", codecs: ["h264"], maxVideoKbps: 9000, maxHeight: 1080,
          defaultVideoKbps: 6000, vertical: false, keyPerSession: false, servers: [],
          note: "Copy the RTMPS URL and stream key from X Media Studio › Producer." },
        { id: "custom", name: "Custom RTMP(S)", codecs: ["h264"], maxVideoKbps: 51000, maxHeight: 2160,
          defaultVideoKbps: 6000, vertical: false, keyPerSession: false, servers: [],
          note: "Any RTMP or RTMPS ingest (Restream, Castr, your own server). The stream key is added to the end of the server URL." }
    ]

    readonly property ListModel destinations: ListModel {}

    property bool live: false
    property string state: "off"
    property string summary: ""
    property int seconds: 0
    property string lastError: ""
    // The totals, recounted after every change of the list.
    property int enabledCount: 0
    property int totalKbps: 0
    property bool twitchParityWarning: false

    property var calls: []
    property string keyStoreError: ""
    property var storedKeys: ({})
    property int idCounter: 0

    function log(entry) { calls = calls.concat([entry]) }

    function platformInfo(id) {
        return platforms.find(function (p) { return p.id === id }) || null
    }

    function find(destId) {
        for (let i = 0; i < destinations.count; ++i) {
            if (destinations.get(i).destId === destId)
                return i
        }
        return -1
    }

    function recount() {
        let n = 0, kbps = 0, twitchTop = -1, otherTop = -1
        for (let i = 0; i < destinations.count; ++i) {
            const d = destinations.get(i)
            if (!d.destEnabled)
                continue
            ++n
            kbps += d.videoBitrate + d.audioBitrate
            if (d.platform === "twitch")
                twitchTop = Math.max(twitchTop, d.videoBitrate)
            else if (!d.vertical)
                otherTop = Math.max(otherTop, d.videoBitrate)
        }
        enabledCount = n
        totalKbps = kbps
        twitchParityWarning = twitchTop >= 0 && otherTop > twitchTop
    }

    // A destination as the stored list has it, without a call logged.
    function seed(values) {
        const p = platformInfo(values.platform)
        const d = Object.assign({
            destId: values.platform + "-" + ("000" + (idCounter++).toString(16)).slice(-4),
            destEnabled: true, server: p && p.servers.length > 0 ? p.servers[0].url : "", keySaved: false,
            videoBitrate: p ? p.defaultVideoKbps : 6000, audioBitrate: 160, codec: "h264",
            vertical: p ? p.vertical : false, maxHeight: 0, maxFps: 0, status: "idle", statusText: ""
        }, values)
        destinations.append(d)
        recount()
        return d.destId
    }

    function reset() {
        destinations.clear()
        live = false
        state = "off"
        summary = ""
        seconds = 0
        lastError = ""
        calls = []
        keyStoreError = ""
        storedKeys = ({})
        idCounter = 0
        recount()
    }

    function toggle() {
        log(["toggle"])
    }

    function addDestination(platformId) {
        log(["addDestination", platformId])
        if (live || !platformInfo(platformId))
            return ""
        return seed({ platform: platformId })
    }

    function removeDestination(destId) {
        log(["removeDestination", destId])
        const i = find(destId)
        if (live || i < 0)
            return
        destinations.remove(i)
        recount()
    }

    function setDestinationValue(destId, key, value) {
        log(["setDestinationValue", destId, key, value])
        const i = find(destId)
        if (live || i < 0)
            return
        const d = destinations.get(i)
        const p = platformInfo(d.platform)
        if (key === "enabled")
            destinations.setProperty(i, "destEnabled", !!value)
        else if (key === "server")
            destinations.setProperty(i, "server", String(value).trim())
        else if (key === "maxHeight")
            destinations.setProperty(i, "maxHeight", Math.max(0, Math.min(p ? p.maxHeight : 1080, Math.round(value))))
        else if (key === "maxFps")
            destinations.setProperty(i, "maxFps", value === 30 || value === 60 ? value : 0)
        else if (key === "videoBitrate") {
            const q = Math.floor(value / 100)
            destinations.setProperty(i, "videoBitrate", Math.min(q < 10 ? 1000 : q * 100, p ? p.maxVideoKbps : 6000))
        } else if (key === "audioBitrate")
            destinations.setProperty(i, "audioBitrate", Math.max(64, Math.min(320, Math.round(value))))
        else if (key === "vertical")
            destinations.setProperty(i, "vertical", !!value)
        if (d.status === "error") {
            destinations.setProperty(i, "status", "idle")
            destinations.setProperty(i, "statusText", "")
        }
        recount()
    }

    function setStreamKey(destId, key) {
        log(["setStreamKey", destId, key])
        const i = find(destId)
        if (live || i < 0)
            return false
        if (keyStoreError !== "") {
            lastError = "Couldn't save the stream key: " + keyStoreError
            return false
        }
        const next = Object.assign({}, storedKeys)
        next[destId] = String(key).trim()
        storedKeys = next
        lastError = ""
        destinations.setProperty(i, "keySaved", next[destId] !== "")
        return true
    }

    function clearStreamKey(destId) {
        log(["clearStreamKey", destId])
        const i = find(destId)
        if (live || i < 0)
            return
        if (keyStoreError !== "") {
            lastError = "Couldn't remove the stream key: " + keyStoreError
            return
        }
        const next = Object.assign({}, storedKeys)
        delete next[destId]
        storedKeys = next
        destinations.setProperty(i, "keySaved", false)
    }

    function revealStreamKey(destId) {
        log(["revealStreamKey", destId])
        if (live || find(destId) < 0)
            return ""
        return storedKeys[destId] || ""
    }
}
