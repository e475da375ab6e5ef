// The editor of one Go Live destination, one per row of app.goLive's
// destination list: its platform, state and on/off switch; where it goes
// (the ingest server and stream key, or, for YouTube with a connected
// channel, the options under which each broadcast is set up for the user);
// and what it gets (size and frame-rate caps with the bit rate YouTube
// recommends for them, the video and audio bit rates, 9:16).
//
// The row stores nothing itself: destination values and keys go to the Go
// Live controller, the YouTube options to the connected accounts. Those
// options have no change signal, so the row re-reads them after each of its
// own writes (`optsRev`).
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: dest
    objectName: "destinationRow"

    // The model's roles.
    required property int index
    required property string destId
    required property string platform
    required property bool destEnabled
    required property string server
    required property bool keySaved
    required property int videoBitrate
    required property int audioBitrate
    required property bool vertical
    required property int maxHeight
    required property int maxFps
    required property string status
    required property string statusText

    // The Go Live page (its `api`, `platformInfo`, `platformIcon`) and the
    // settings window.
    property var page: null
    property var win: null

    readonly property var api: page ? page.api : null
    readonly property int nr: index + 1
    readonly property var info: page ? page.platformInfo(platform) : null
    readonly property var servers: info && info.servers ? info.servers : []
    // The accounts count only once they can keep live options.
    readonly property var accounts: app.accounts && typeof app.accounts.liveOptions === "function" ? app.accounts : null
    readonly property var channels: accounts ? (accounts.youtube || []) : []
    readonly property bool canAccount: platform === "youtube" && !!accounts && accounts.youtubeConnected === true
    property int optsRev: 0
    readonly property var opts: {
        optsRev
        return canAccount ? (accounts.liveOptions(destId) || ({})) : ({})
    }
    readonly property bool viaAccount: canAccount && opts.use === true
    readonly property string channelTitle: {
        for (let i = 0; i < channels.length; ++i) {
            if (channels[i].id === opts.channel)
                return channels[i].title || ""
        }
        return channels.length > 0 ? (channels[0].title || "") : ""
    }

    function setOpt(key, value) {
        accounts.setLiveOption(destId, key, value)
        ++optsRev
    }

    function setValue(key, value) {
        if (api)
            api.setDestinationValue(destId, key, value)
    }

    Layout.fillWidth: true
    implicitHeight: destCol.implicitHeight + 28
    radius: 12
    color: Theme.surfaceRaised
    border.width: 1
    border.color: destEnabled ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5) : Theme.border

    component RowCaption: Label {
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.textMuted
        Layout.preferredWidth: 90
        wrapMode: Text.WordWrap
    }

    ColumnLayout {
        id: destCol
        objectName: "destCol"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 10

        RowLayout {
            objectName: "destHeader"
            Layout.fillWidth: true
            spacing: 10

            Image {
                objectName: "platformIcon"
                source: dest.page ? dest.page.platformIcon(dest.platform) : ""
                sourceSize: Qt.size(56, 56)
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Label {
                objectName: "platformName"
                text: dest.info ? (dest.info.name || "") : dest.platform
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Rectangle {
                objectName: "accountTag"
                visible: dest.viaAccount
                implicitWidth: sfyLbl.implicitWidth + 14
                implicitHeight: 22
                radius: 11
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)

                Label {
                    id: sfyLbl
                    objectName: "sfyLbl"
                    anchors.centerIn: parent
                    text: qsTr("SET UP FOR YOU")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.bold: true
                    color: Theme.accentSoft
                }
            }
            Label {
                objectName: "statusLabel"
                text: dest.statusText !== "" ? dest.statusText : dest.status === "idle" ? "" : dest.status
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: dest.status === "live" ? Theme.success : dest.status === "error" ? Theme.danger : Theme.textMuted
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
            Switch {
                objectName: "enabledSwitch"
                checked: dest.destEnabled
                Accessible.name: qsTr("Destination %1 enabled").arg(dest.nr)
                onToggled: {
                    dest.setValue("enabled", checked)
                    checked = Qt.binding(function () { return dest.destEnabled })
                }
            }
            Button {
                objectName: "removeButton"
                text: qsTr("Remove")
                flat: true
                Accessible.name: qsTr("Remove destination %1").arg(dest.nr)
                onClicked: if (dest.api) dest.api.removeDestination(dest.destId)
            }
        }

        Caption {
            objectName: "platformNote"
            visible: !!dest.info && (dest.info.note || "") !== "" && !dest.viaAccount
            text: dest.info ? (dest.info.note || "") : ""
        }

        RowLayout {
            objectName: "connectRow"
            visible: dest.platform === "youtube" && !dest.canAccount && !!dest.accounts
                     && dest.accounts.configured === true
            Layout.fillWidth: true
            spacing: 8

            Caption {
                text: qsTr("Skip the stream key: connect YouTube and KORVEL sets up each live stream for you.")
            }
            Button {
                objectName: "connectYoutube"
                text: qsTr("Connect YouTube")
                Accessible.name: qsTr("Connect YouTube instead of a stream key")
                onClicked: if (dest.win) dest.win.showPageKey("accounts")
            }
        }

        ColumnLayout {
            objectName: "accountBlock"
            visible: dest.canAccount
            Layout.fillWidth: true
            spacing: 10

            SettingRow {
                objectName: "setUpRow"
                label: qsTr("Set up for you")
                description: dest.viaAccount
                             ? qsTr("Live on %1. Start live creates the stream on YouTube, sets the title and ends it when you stop — no stream key.").arg(dest.channelTitle)
                             : qsTr("Off: uses the server and stream key below.")

                Switch {
                    objectName: "useSwitch"
                    checked: dest.viaAccount
                    Accessible.name: qsTr("Set up for you %1").arg(dest.nr)
                    onToggled: {
                        dest.setOpt("use", checked)
                        checked = Qt.binding(function () { return dest.viaAccount })
                    }
                }
            }

            RowLayout {
                objectName: "channelRow"
                visible: dest.viaAccount && dest.channels.length >= 2
                Layout.fillWidth: true
                spacing: 8

                RowCaption { text: qsTr("Channel") }
                ChannelPicker {
                    objectName: "channelPicker"
                    Layout.preferredWidth: 340
                    channels: dest.channels
                    current: dest.opts.channel || ""
                    Accessible.name: qsTr("Live channel %1").arg(dest.nr)
                    onPicked: (id) => dest.setOpt("channel", id)
                }
            }

            RowLayout {
                objectName: "titleRow"
                visible: dest.viaAccount
                Layout.fillWidth: true
                spacing: 8

                RowCaption { text: qsTr("Title") }
                TextField {
                    objectName: "titleField"
                    text: dest.opts.title || ""
                    placeholderText: qsTr("Stream title (the game name is added when that's on)")
                    maximumLength: 100
                    Accessible.name: qsTr("Live title %1").arg(dest.nr)
                    Layout.fillWidth: true
                    onEditingFinished: dest.setOpt("title", text)
                }
            }

            RowLayout {
                objectName: "privacyRow"
                visible: dest.viaAccount
                Layout.fillWidth: true
                spacing: 8

                RowCaption { text: qsTr("Who can watch") }
                Segmented {
                    objectName: "privacyChoice"
                    readonly property var values: ["public", "unlisted", "private"]
                    options: [qsTr("Public"), qsTr("Unlisted"), qsTr("Private")]
                    current: dest.opts.privacy === "unlisted" ? 1 : dest.opts.privacy === "private" ? 2 : 0
                    onPicked: (i) => dest.setOpt("privacy", values[i])
                }
                Item { Layout.fillWidth: true }
            }

            Flow {
                objectName: "optionSwitches"
                visible: dest.viaAccount
                Layout.fillWidth: true
                spacing: 18

                Repeater {
                    model: [
                        { key: "gameTitle", text: qsTr("Title from the game I'm playing"), name: qsTr("Title from the game %1") },
                        { key: "chat", text: qsTr("Show this stream's chat on the Chat card"), name: qsTr("Live chat from this stream %1") },
                        { key: "kids", text: qsTr("Made for kids"), name: qsTr("Made for kids %1") },
                        { key: "vod", text: qsTr("Keep the VOD on my channel"), name: qsTr("Keep the VOD %1") }
                    ]
                    delegate: Switch {
                        required property var modelData
                        objectName: "opt_" + modelData.key
                        text: modelData.text
                        checked: dest.opts[modelData.key] === true
                        Accessible.name: modelData.name.arg(dest.nr)
                        onToggled: {
                            dest.setOpt(modelData.key, checked)
                            checked = Qt.binding(function () { return dest.opts[modelData.key] === true })
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "serverRow"
            visible: !dest.viaAccount
            Layout.fillWidth: true
            spacing: 8

            RowCaption { text: qsTr("Server") }
            ComboBox {
                id: serverBox
                objectName: "serverBox"
                visible: dest.servers.length > 0
                Layout.preferredWidth: 300
                model: dest.servers
                textRole: "label"
                valueRole: "url"
                currentIndex: serverIndex
                readonly property int serverIndex: {
                    for (let i = 0; i < dest.servers.length; ++i) {
                        if (dest.servers[i].url === dest.server)
                            return i
                    }
                    return dest.servers.length > 0 ? 0 : -1
                }
                onActivated: (i) => {
                    dest.setValue("server", dest.servers[i].url)
                    currentIndex = Qt.binding(function () { return serverBox.serverIndex })
                }
                // A destination with no server yet gets the platform's first.
                Component.onCompleted: {
                    if (dest.server === "" && dest.servers.length > 0 && dest.api && !dest.api.live)
                        dest.setValue("server", dest.servers[0].url)
                }
            }
            TextField {
                objectName: "serverField"
                visible: dest.servers.length === 0
                text: dest.server
                placeholderText: "rtmp://… or rtmps://…"
                Accessible.name: qsTr("Server URL %1").arg(dest.nr)
                Layout.fillWidth: true
                onEditingFinished: dest.setValue("server", text)
            }
            Item {
                visible: dest.servers.length > 0
                Layout.fillWidth: true
            }
        }

        RowLayout {
            objectName: "keyRow"
            visible: !dest.viaAccount
            Layout.fillWidth: true
            spacing: 8

            RowCaption { text: qsTr("Stream key") }
            TextField {
                id: keyField
                objectName: "keyField"
                // Shown in clear only after "Show", and only until the field
                // loses focus, is edited, or the key is saved or cleared:
                // the next key typed or pasted is a secret again.
                property bool revealed: false
                echoMode: revealed ? TextInput.Normal : TextInput.Password
                placeholderText: dest.keySaved ? qsTr("Saved — paste a new key to replace it")
                                               : qsTr("Paste the stream key from the platform")
                Accessible.name: qsTr("Stream key %1").arg(dest.nr)
                Layout.fillWidth: true
                onActiveFocusChanged: if (!activeFocus) revealed = false
                onTextEdited: revealed = false
            }
            Button {
                objectName: "saveKey"
                text: qsTr("Save")
                highlighted: true
                enabled: keyField.text.trim() !== ""
                Accessible.name: qsTr("Save stream key %1").arg(dest.nr)
                onClicked: {
                    if (dest.api && dest.api.setStreamKey(dest.destId, keyField.text)) {
                        keyField.revealed = false
                        keyField.text = ""
                    }
                }
            }
            Button {
                objectName: "showKey"
                text: qsTr("Show")
                flat: true
                enabled: dest.keySaved
                onClicked: {
                    const key = dest.api ? dest.api.revealStreamKey(dest.destId) : ""
                    if (key !== "") {
                        keyField.text = key
                        keyField.revealed = true
                        keyField.forceActiveFocus()
                    }
                }
            }
            Button {
                objectName: "clearKey"
                text: qsTr("Clear")
                flat: true
                enabled: dest.keySaved
                onClicked: {
                    keyField.revealed = false
                    if (dest.api)
                        dest.api.clearStreamKey(dest.destId)
                }
            }
        }

        // Size and frame rate, with the bit rate YouTube recommends.
        RowLayout {
            id: qualityRow
            objectName: "qualityRow"
            visible: !dest.vertical
            Layout.fillWidth: true
            spacing: 8

            readonly property var heights: [0, 480, 720, 1080, 1440, 2160]
            readonly property int srcH: {
                const c = app.capture
                const s = c ? c.plannedSize : undefined
                return s && s.height > 0 ? s.height : 0
            }
            readonly property int capH: dest.info && dest.info.maxHeight > 0 ? dest.info.maxHeight : 1080
            readonly property int maxKbps: dest.info && dest.info.maxVideoKbps > 0 ? dest.info.maxVideoKbps : 6000
            readonly property int srcFps: app.capture && app.capture.fps > 0 ? app.capture.fps : 60
            readonly property int fps: fpsFor(dest.maxFps)
            readonly property int outH: outFor(dest.maxHeight)

            function fpsFor(cap) {
                return Math.min(srcFps, cap > 0 ? cap : 60)
            }
            function outFor(cap) {
                const want = cap > 0 ? Math.min(cap, capH) : capH
                return srcH > 0 ? Math.min(want, srcH) : want
            }
            // Video kbps for H.264 at a height, at `atFps` (the row's own
            // frame rate when not given), at most the platform's maximum.
            function recommended(h, atFps) {
                const f = atFps === undefined ? fps : atFps
                const table = { 480: [2500, 4000], 720: [4000, 6000], 1080: [8000, 12000],
                                1440: [16000, 24000], 2160: [35000, 45000] }
                const row = table[h] || table[1080]
                return Math.min(f >= 50 ? row[1] : row[0], maxKbps)
            }
            function mbps(kbps) {
                return (kbps / 1000).toFixed(1)
            }
            function pickHeight(i) {
                const h = heights[i]
                dest.setValue("maxHeight", h)
                if (h > 0 || srcH > 0)
                    dest.setValue("videoBitrate", recommended(h > 0 ? h : outFor(0), fpsFor(dest.maxFps)))
            }
            function pickFps(v) {
                dest.setValue("maxFps", v)
                const height = dest.maxHeight > 0 ? dest.maxHeight : outH
                if (srcH > 0 || dest.maxHeight > 0)
                    dest.setValue("videoBitrate", recommended(height, fpsFor(v)))
            }

            RowCaption { text: qsTr("Quality") }
            Segmented {
                objectName: "qualityChoice"
                options: [qsTr("Auto"), "480p", "720p", "1080p", "1440p", "4K"]
                current: Math.max(0, qualityRow.heights.indexOf(dest.maxHeight))
                disabledIndexes: {
                    const out = []
                    for (let i = 1; i < qualityRow.heights.length; ++i) {
                        const h = qualityRow.heights[i]
                        if (h > qualityRow.capH || (qualityRow.srcH > 0 && h > qualityRow.srcH))
                            out.push(i)
                    }
                    return out
                }
                onPicked: (i) => qualityRow.pickHeight(i)
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            objectName: "fpsRow"
            visible: !dest.vertical
            Layout.fillWidth: true
            spacing: 8

            RowCaption { text: qsTr("Frame rate") }
            Segmented {
                objectName: "fpsChoice"
                readonly property var values: [0, 30, 60]
                options: [qsTr("Auto"), "30 fps", "60 fps"]
                current: Math.max(0, values.indexOf(dest.maxFps))
                disabledIndexes: qualityRow.srcFps < 60 ? [2] : []
                onPicked: (i) => qualityRow.pickFps(values[i])
            }
            Item { Layout.fillWidth: true }
        }

        Caption {
            objectName: "qualityNote"
            visible: !dest.vertical
            text: qualityRow.srcH > 0
                  ? qsTr("Sends %1p at %2 fps (your game is %3p) — YouTube recommends about %4 Mbps. Picking a size or frame rate sets that for you. Live is at most 60 fps, even when you record at 120.")
                    .arg(qualityRow.outH).arg(qualityRow.fps).arg(qualityRow.srcH).arg(qualityRow.mbps(qualityRow.recommended(qualityRow.outH)))
                  : dest.maxHeight > 0
                    ? qsTr("Sends %1p (smaller if your game is smaller) — YouTube recommends about %2 Mbps at %3 fps. Live is at most 60 fps, even when you record at 120.")
                      .arg(dest.maxHeight).arg(qualityRow.mbps(qualityRow.recommended(dest.maxHeight))).arg(qualityRow.fps)
                    : qsTr("Auto sends the same size as your game. Attach to a game to see which sizes fit. Picking a size sets the bitrate YouTube recommends.")
        }

        RowLayout {
            objectName: "sizeHintRow"
            visible: !dest.vertical && qualityRow.srcH > 0 && qualityRow.srcH < Math.min(2160, qualityRow.capH)
            Layout.fillWidth: true
            spacing: 10

            Caption {
                text: qsTr("Bigger sizes need a bigger picture: set Share & record › Quality to 1440p or 4K (turn on Upscale if the game window is smaller), or make the game window bigger. Tip: YouTube streams at 1440p and up look sharper to viewers, even when upscaled.")
            }
            Button {
                objectName: "openShareQuality"
                text: qsTr("Share && record")
                Accessible.name: qsTr("Open Share and record quality")
                onClicked: if (dest.win) dest.win.page = 1
            }
        }

        RowLayout {
            objectName: "videoRow"
            Layout.fillWidth: true
            spacing: 8

            RowCaption { text: qsTr("Video") }
            Slider {
                id: videoSlider
                objectName: "videoSlider"
                from: 1000
                to: qualityRow.maxKbps
                stepSize: 100
                snapMode: Slider.SnapAlways
                value: dest.videoBitrate
                Layout.fillWidth: true
                onMoved: {
                    dest.setValue("videoBitrate", Math.round(value))
                    value = Qt.binding(function () { return dest.videoBitrate })
                }
            }
            Label {
                objectName: "videoLabel"
                text: (dest.videoBitrate / 1000).toFixed(1) + " Mbps"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.text
                Layout.preferredWidth: 80
            }
        }

        RowLayout {
            objectName: "audioRow"
            Layout.fillWidth: true
            spacing: 8

            RowCaption { text: qsTr("Audio") }
            Segmented {
                objectName: "audioChoice"
                readonly property var values: [128, 160, 192, 256]
                options: ["128", "160", "192", "256"]
                current: dest.audioBitrate >= 256 ? 3 : dest.audioBitrate >= 192 ? 2 : dest.audioBitrate >= 160 ? 1 : 0
                onPicked: (i) => dest.setValue("audioBitrate", values[i])
            }
            Label {
                text: "kbps"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.textMuted
            }
            Item { Layout.fillWidth: true }
            Switch {
                objectName: "verticalSwitch"
                text: qsTr("Vertical 9:16")
                checked: dest.vertical
                enabled: !!app.vertical
                Accessible.name: qsTr("Vertical 9:16")
                onToggled: {
                    dest.setValue("vertical", checked)
                    checked = Qt.binding(function () { return dest.vertical })
                }
            }
        }
    }
}
