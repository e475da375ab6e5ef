// Settings page 9, Go Live: starting and stopping Go Live to every enabled
// destination at once, what it is doing, and the list of destinations with
// an editor for each (DestinationRow).
//
// Everything lives in app.goLive (destinations, state, totals, the last
// error) and, for YouTube, in app.accounts (set-up problem, viewers); the
// page binds to them and calls them, and keeps nothing of its own. Either
// may be missing, so every use checks first.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pLive
    objectName: "goLivePage"

    property var win: null
    readonly property var api: app.goLive || null
    readonly property var platforms: api ? (api.platforms || []) : []
    readonly property var accounts: app.accounts || null

    // Not live yet, waiting for YouTube to create the broadcasts.
    readonly property bool settingUp: !!api && !api.live && api.state === "connecting"

    function platformInfo(id) {
        for (let i = 0; i < platforms.length; ++i) {
            if (platforms[i].id === id)
                return platforms[i]
        }
        return null
    }

    function platformIcon(id) {
        return "res/icons/brand-" + (id === "custom" ? "rtmp" : id) + ".svg"
    }

    // Whole minutes (past 59 as well) and two-digit seconds.
    function elapsed(seconds) {
        const s = Math.max(0, Math.floor(seconds || 0))
        return Math.floor(s / 60) + ":" + ("0" + (s % 60)).slice(-2)
    }

    function stateText() {
        if (!api)
            return qsTr("Go Live isn't available in this build.")
        if (api.live) {
            let line = api.summary + "  ·  " + elapsed(api.seconds)
            if (accounts && accounts.viewers !== undefined && accounts.viewers >= 0)
                line += "  ·  " + qsTr("%n watching on YouTube", "", accounts.viewers)
            return line
        }
        if (api.state === "connecting")
            return qsTr("Setting up the stream on YouTube…")
        if (api.enabledCount <= 0)
            return qsTr("Add a destination below, then start.")
        if (!app.attached)
            return qsTr("Attach to a game first.")
        return qsTr("%n destination(s) ready · %1 kbps total", "", api.enabledCount).arg(api.totalKbps)
    }

    // The size of the next recording is worked out on request: asked for
    // when the page comes into view and when a game is attached or
    // detached, so the quality choices know the game's size.
    readonly property bool shown: !!win && win.pageLive(9)
    function refreshPlan() {
        if (shown && app.capture && typeof app.capture.refreshPlan === "function")
            app.capture.refreshPlan()
    }
    onShownChanged: refreshPlan()
    Connections {
        target: app
        function onAttachedChanged() { pLive.refreshPlan() }
    }

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pLive.availableWidth - 72
        spacing: 18

        Card {
            objectName: "liveCard"
            heading: qsTr("Live")

            Caption {
                objectName: "liveNote"
                text: qsTr("One encode per quality (H.264 CBR, AAC 160 kbps, 2 s keyframes) sent to every enabled destination. Stream keys live in %1, never in settings files.").arg(PlatformText.credentialStore)
            }

            RowLayout {
                objectName: "statusRow"
                Layout.fillWidth: true
                spacing: 10

                Rectangle {
                    id: dot
                    objectName: "statusDot"
                    implicitWidth: 12
                    implicitHeight: 12
                    radius: 6
                    color: !pLive.api ? Theme.textMuted
                           : pLive.api.state === "live" ? Theme.danger
                           : pLive.api.state === "off" ? Theme.textMuted : Theme.warning
                    readonly property bool pulsing: !!pLive.api && pLive.api.live === true

                    SequentialAnimation on opacity {
                        running: dot.pulsing
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.3; duration: 700 }
                        NumberAnimation { to: 1; duration: 700 }
                        onRunningChanged: if (!running) dot.opacity = 1
                    }
                }
                Label {
                    objectName: "stateLine"
                    text: pLive.stateText()
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.text
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "startButton"
                    highlighted: true
                    readonly property bool isLive: !!pLive.api && pLive.api.live === true
                    text: isLive ? qsTr("Stop live") : pLive.settingUp ? qsTr("Cancel") : qsTr("Start live")
                    Accessible.name: isLive ? qsTr("Stop live") : pLive.settingUp ? qsTr("Cancel live setup") : qsTr("Start live")
                    enabled: !!pLive.api && (isLive || pLive.settingUp
                                             || (pLive.api.enabledCount > 0 && app.attached === true))
                    onClicked: pLive.api.toggle()
                }
            }

            Caption {
                objectName: "errorLine"
                visible: !!pLive.api && (pLive.api.lastError || "") !== ""
                text: pLive.api ? (pLive.api.lastError || "") : ""
                color: Theme.danger
            }

            Row {
                objectName: "problemRow"
                readonly property string problem: pLive.accounts ? (pLive.accounts.liveProblem || "") : ""
                visible: problem !== "" && problem !== "other" && !(pLive.api && pLive.api.live)
                spacing: 8

                Button {
                    objectName: "openStudio"
                    text: qsTr("Open YouTube Studio")
                    Accessible.name: qsTr("Open YouTube Studio")
                    visible: parent.problem === "not-enabled"
                    onClicked: pLive.accounts.openYoutubeStudio()
                }
                Button {
                    objectName: "openAccounts"
                    text: qsTr("Connected accounts")
                    Accessible.name: qsTr("Open Connected accounts")
                    visible: parent.problem === "expired"
                    onClicked: if (pLive.win) pLive.win.showPageKey("accounts")
                }
            }

            Caption {
                objectName: "twitchRule"
                visible: !!pLive.api && pLive.api.twitchParityWarning === true
                text: qsTr("Twitch rule: the Twitch stream must not be lower quality than the others — your other destinations use a higher bitrate.")
                color: Theme.warning
            }
        }

        Card {
            objectName: "destinationsCard"
            heading: qsTr("Destinations")
            enabled: !!pLive.api && !pLive.api.live

            Row {
                objectName: "addRow"
                spacing: 8

                ComboBox {
                    id: addPlatformBox
                    objectName: "addPlatformBox"
                    implicitWidth: 260
                    model: pLive.platforms
                    textRole: "name"
                    valueRole: "id"
                    // Only these can be added here; the others are coming.
                    readonly property var ready: ["youtube", "custom"]

                    function isReady(i) {
                        return i >= 0 && i < pLive.platforms.length && ready.indexOf(pLive.platforms[i].id) >= 0
                    }

                    contentItem: Row {
                        leftPadding: 12
                        spacing: 10

                        Item { width: 2; height: 1 }
                        Image {
                            objectName: "currentIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: addPlatformBox.currentIndex >= 0
                            source: addPlatformBox.currentIndex >= 0 && addPlatformBox.currentValue
                                    ? pLive.platformIcon(addPlatformBox.currentValue) : ""
                            sourceSize: Qt.size(48, 48)
                            width: 24
                            height: 24
                        }
                        Label {
                            objectName: "currentName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: addPlatformBox.width - 12 - 2 - 24 - 20 - addPlatformBox.indicator.width - 8
                            text: addPlatformBox.displayText
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: Theme.text
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }

                    delegate: ItemDelegate {
                        id: platRow
                        objectName: "platRow"
                        required property var modelData
                        required property int index
                        readonly property bool ready: addPlatformBox.isReady(index)
                        width: addPlatformBox.width
                        enabled: ready
                        highlighted: addPlatformBox.highlightedIndex === index
                        Accessible.name: (modelData.name || "") + (ready ? "" : " (soon)")

                        contentItem: RowLayout {
                            spacing: 10

                            Image {
                                source: pLive.platformIcon(platRow.modelData.id)
                                sourceSize: Qt.size(48, 48)
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                opacity: platRow.ready ? 1 : 0.45
                            }
                            Label {
                                objectName: "platName"
                                text: platRow.modelData.name || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                color: !platRow.ready ? Theme.textMuted
                                       : addPlatformBox.currentIndex === platRow.index ? Theme.accent : Theme.text
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            SoonTag {
                                objectName: "soonTag"
                                visible: !platRow.ready
                            }
                        }
                    }

                    // The entry last picked that can be added: the keys of a
                    // closed box step over the others too, and land back here.
                    property int lastReady: -1
                    onActivated: (i) => {
                        if (isReady(i))
                            lastReady = i
                        else
                            currentIndex = lastReady
                    }

                    Component.onCompleted: {
                        for (let i = 0; i < pLive.platforms.length; ++i) {
                            if (isReady(i)) {
                                currentIndex = i
                                lastReady = i
                                break
                            }
                        }
                    }
                }
                Button {
                    objectName: "addDestination"
                    text: qsTr("Add destination")
                    highlighted: true
                    Accessible.name: qsTr("Add destination")
                    enabled: !!pLive.api && addPlatformBox.isReady(addPlatformBox.currentIndex)
                    onClicked: pLive.api.addDestination(addPlatformBox.currentValue)
                }
            }

            Caption {
                objectName: "noDestinations"
                visible: !!pLive.api && !!pLive.api.destinations && pLive.api.destinations.count === 0
                text: qsTr("No destinations yet.")
            }

            Repeater {
                objectName: "destinationRows"
                model: pLive.api ? pLive.api.destinations : null

                delegate: DestinationRow {
                    page: pLive
                    win: pLive.win
                }
            }
        }

        Item {
            Layout.preferredHeight: 12
        }
    }
}
