// Settings page 13, Connected accounts: the user's YouTube channels with
// their state, connecting more of them (Google's sign-in in the browser or
// with a code on a phone) step by step, disconnecting them, and the
// platforms that are coming or that work with a stream key only.
//
// Everything lives in app.accounts; the page binds to it and calls it, and
// keeps nothing of its own. The sign-in outlives the page: shown again, the
// page shows where it stands. The countdown follows the accounts' tick.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pAcc
    objectName: "accountsPage"

    property var win: null
    readonly property var acc: app.accounts

    readonly property bool configured: acc.configured === true
    readonly property var channels: acc.youtube || []
    readonly property bool connected: acc.youtubeConnected === true
    readonly property string step: acc.step || ""
    readonly property string deviceCode: acc.deviceCode || ""
    readonly property string justConnected: acc.justConnected || ""
    readonly property string connectError: acc.connectError || ""
    // The calls of the device sign-in are offered only where they exist.
    readonly property bool canUseDevice: typeof acc.connectYoutubeOnDevice === "function"
    readonly property bool canCopy: typeof acc.copyText === "function"

    // "idle", "browser", "deviceWait", "deviceCode", "finishing",
    // "connected" or "failed".
    readonly property string signInState: step === "browser" ? "browser"
                                          : step === "device" ? (deviceCode === "" ? "deviceWait" : "deviceCode")
                                          : step === "finishing" ? "finishing"
                                          : step !== "" ? "idle"
                                          : justConnected !== "" ? "connected"
                                          : connectError !== "" ? "failed" : "idle"

    // The address without its "https://" and then its "www.".
    function shownAddress(url) {
        return String(url || "").replace("https://", "").replace("www.", "")
    }

    function countdown(seconds) {
        const s = Math.max(0, Math.floor(seconds || 0))
        return qsTr("Expires in %1:%2").arg(Math.floor(s / 60)).arg(("0" + (s % 60)).slice(-2))
    }

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pAcc.availableWidth - 72
        spacing: 18

        Card {
            objectName: "youtubeCard"
            heading: "YouTube"

            RowLayout {
                objectName: "youtubeHeader"
                Layout.fillWidth: true
                spacing: 14

                Image {
                    objectName: "youtubeLogo"
                    source: "res/icons/brand-youtube.svg"
                    sourceSize: Qt.size(88, 88)
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        text: qsTr("Go Live · Chat · Upload")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                    Caption {
                        objectName: "headerNote"
                        text: !pAcc.configured ? qsTr("YouTube sign-in isn't set up in this build of KORVEL.")
                              : pAcc.connected ? qsTr("Go Live creates each YouTube stream for you, your live chat shows up without an API key, and Gallery gets an Upload button.")
                              : qsTr("Sign in once: KORVEL starts your live stream, connects chat and uploads clips. Opens your browser to sign in with Google.")
                    }
                }
                Button {
                    objectName: "connectYoutube"
                    text: qsTr("Connect YouTube")
                    highlighted: true
                    visible: !pAcc.connected
                    enabled: pAcc.configured && pAcc.step === ""
                    Accessible.name: qsTr("Connect YouTube")
                    onClicked: pAcc.acc.connectYoutube()
                }
            }

            Repeater {
                objectName: "channelRows"
                model: pAcc.channels

                delegate: Rectangle {
                    id: chRow
                    objectName: "chRow"
                    required property var modelData
                    required property int index
                    readonly property string title: modelData.title || ""
                    readonly property bool expired: modelData.expired === true

                    Layout.fillWidth: true
                    implicitHeight: 64
                    radius: 12
                    color: Theme.surfaceRaised
                    border.width: 1
                    border.color: expired ? Theme.warning : Theme.border

                    // The channel's picture masked to the circle, the
                    // title's letter until it has loaded.
                    ChannelPicker.Avatar {
                        id: chAvatar
                        objectName: "chAvatar"
                        size: 36
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        ch: ({ title: chRow.title, avatar: chRow.modelData.avatar || "" })
                    }

                    ColumnLayout {
                        anchors.left: chAvatar.right
                        anchors.leftMargin: 12
                        anchors.right: chButtons.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2

                        Label {
                            objectName: "chTitle"
                            text: chRow.title
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Theme.text
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "chStatus"
                            text: chRow.expired ? qsTr("Sign-in expired — reconnect to go live and upload again.")
                                  : (chRow.modelData.handle || "") + "  ·  " + qsTr("✓ Go Live  ✓ Chat  ✓ Upload")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: chRow.expired ? Theme.warning : Theme.success
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }

                    Row {
                        id: chButtons
                        objectName: "chButtons"
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8

                        Button {
                            objectName: "reconnect"
                            text: qsTr("Reconnect")
                            highlighted: true
                            visible: chRow.expired
                            enabled: pAcc.step === ""
                            Accessible.name: qsTr("Reconnect %1").arg(chRow.title)
                            onClicked: pAcc.acc.connectYoutube()
                        }
                        Button {
                            objectName: "disconnect"
                            text: qsTr("Disconnect")
                            flat: true
                            Accessible.name: qsTr("Disconnect %1").arg(chRow.title)
                            onClicked: pAcc.acc.disconnectYoutube(chRow.modelData.id)
                        }
                    }
                }
            }

            Caption {
                objectName: "multiNote"
                visible: pAcc.channels.length >= 2
                text: qsTr("Pick the channel for each YouTube destination in Go Live, and when you upload. Each channel keeps its own sign-in.")
            }

            Button {
                objectName: "addChannel"
                text: qsTr("Add channel")
                flat: true
                visible: pAcc.connected && pAcc.step === ""
                Accessible.name: qsTr("Add channel")
                onClicked: pAcc.acc.connectYoutube()
            }

            // The sign-in under way, or how the last one ended.
            Rectangle {
                objectName: "signInPanel"
                visible: pAcc.step !== "" || pAcc.justConnected !== "" || pAcc.connectError !== ""
                Layout.fillWidth: true
                implicitHeight: connectCol.implicitHeight + 32
                radius: 12
                color: Theme.bg
                border.width: 1
                border.color: pAcc.justConnected !== "" ? Theme.success
                              : pAcc.connectError !== "" ? Theme.danger : Theme.border

                ColumnLayout {
                    id: connectCol
                    objectName: "connectCol"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 16
                    spacing: 12

                    RowLayout {
                        id: progressRow
                        objectName: "progressGroup"
                        visible: pAcc.signInState === "browser" || pAcc.signInState === "finishing"
                        Layout.fillWidth: true
                        spacing: 12

                        BusyIndicator {
                            objectName: "busy"
                            running: progressRow.visible
                            Layout.preferredWidth: 36
                            Layout.preferredHeight: 36
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            Label {
                                objectName: "progressTitle"
                                text: pAcc.step === "finishing" ? qsTr("Finishing…") : qsTr("Finish signing in in your browser")
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.text
                                Layout.fillWidth: true
                            }
                            Caption {
                                text: qsTr("Pick your channel on Google's page and press Allow — KORVEL picks it up by itself.")
                            }
                        }
                    }

                    Row {
                        objectName: "browserGroup"
                        visible: pAcc.signInState === "browser"
                        spacing: 8

                        Button {
                            objectName: "openAgain"
                            text: qsTr("Open the page again")
                            Accessible.name: qsTr("Open the page again")
                            onClicked: pAcc.acc.connectYoutube()
                        }
                        Button {
                            objectName: "usePhone"
                            visible: pAcc.canUseDevice
                            text: qsTr("Sign in on my phone instead")
                            Accessible.name: qsTr("Sign in on my phone instead")
                            onClicked: pAcc.acc.connectYoutubeOnDevice()
                        }
                        Button {
                            objectName: "cancelBrowser"
                            text: qsTr("Cancel")
                            flat: true
                            Accessible.name: qsTr("Cancel sign-in")
                            onClicked: pAcc.acc.cancelConnect()
                        }
                    }

                    ColumnLayout {
                        objectName: "phoneGroup"
                        visible: pAcc.step === "device"
                        Layout.fillWidth: true
                        spacing: 10

                        Label {
                            text: qsTr("Sign in on your phone")
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Theme.text
                            Layout.fillWidth: true
                        }
                        Caption {
                            objectName: "phoneNote"
                            text: pAcc.deviceCode === ""
                                  ? qsTr("Getting a code from Google…")
                                  : qsTr("Scan the QR code with your phone camera — or go to %1 and type the code. Then pick your channel and press Allow.")
                                    .arg(pAcc.shownAddress(pAcc.acc.deviceUrl))
                        }
                        RowLayout {
                            objectName: "codeRow"
                            visible: pAcc.deviceCode !== ""
                            spacing: 14

                            Rectangle {
                                objectName: "qrTile"
                                visible: (pAcc.acc.deviceQr || "") !== ""
                                implicitWidth: 176
                                implicitHeight: 176
                                radius: 12
                                color: "white"
                                Accessible.role: Accessible.Graphic
                                Accessible.name: "Sign-in QR code"

                                Image {
                                    objectName: "qrImage"
                                    anchors.centerIn: parent
                                    width: 160
                                    height: 160
                                    sourceSize: Qt.size(160, 160)
                                    smooth: false
                                    source: pAcc.acc.deviceQr || ""
                                }
                            }
                            Rectangle {
                                objectName: "codeTile"
                                implicitWidth: codeLabel.implicitWidth + 36
                                implicitHeight: 58
                                radius: 10
                                color: Theme.surfaceRaised
                                border.width: 1
                                border.color: Theme.border
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "Sign-in code " + pAcc.deviceCode

                                Label {
                                    id: codeLabel
                                    objectName: "codeLabel"
                                    anchors.centerIn: parent
                                    text: pAcc.deviceCode
                                    textFormat: Text.PlainText
                                    // The code's font where the system has
                                    // it, else a monospaced one that every
                                    // installation here has.
                                    font.family: Qt.fontFamilies().indexOf("Consolas") >= 0 ? "Consolas" : "DejaVu Sans Mono"
                                    font.pixelSize: 28
                                    font.bold: true
                                    font.letterSpacing: 3
                                    color: Theme.text
                                }
                            }
                            Button {
                                objectName: "copyCode"
                                visible: pAcc.canCopy
                                text: qsTr("Copy code")
                                Accessible.name: qsTr("Copy code")
                                onClicked: pAcc.acc.copyText(pAcc.acc.deviceCode)
                            }
                            Caption {
                                objectName: "countdown"
                                text: pAcc.countdown(pAcc.acc.deviceSecondsLeft)
                            }
                        }
                        Button {
                            objectName: "cancelPhone"
                            text: qsTr("Cancel")
                            flat: true
                            Accessible.name: qsTr("Cancel sign-in")
                            onClicked: pAcc.acc.cancelConnect()
                        }
                    }

                    ColumnLayout {
                        objectName: "successGroup"
                        visible: pAcc.signInState === "connected"
                        Layout.fillWidth: true
                        spacing: 8

                        Label {
                            objectName: "readyTitle"
                            text: qsTr("YouTube is ready — %1").arg(pAcc.justConnected)
                            textFormat: Text.PlainText
                            color: Theme.success
                            font.pixelSize: 16
                            font.bold: true
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                            Accessible.name: "YouTube is ready"
                        }
                        Caption {
                            text: qsTr("✓ Go Live — add a YouTube destination and KORVEL creates each stream for you.")
                        }
                        Caption {
                            text: qsTr("✓ Chat — your live chat shows up by itself. No API key.")
                        }
                        Caption {
                            text: qsTr("✓ Upload — an Upload button in Gallery.")
                        }
                        Row {
                            spacing: 8

                            Button {
                                objectName: "setUpGoLive"
                                text: qsTr("Set up Go Live")
                                highlighted: true
                                Accessible.name: qsTr("Set up Go Live")
                                onClicked: {
                                    pAcc.acc.clearJustConnected()
                                    pAcc.win.showPageKey("golive")
                                }
                            }
                            Button {
                                objectName: "done"
                                text: qsTr("Done")
                                flat: true
                                Accessible.name: qsTr("Done")
                                onClicked: pAcc.acc.clearJustConnected()
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "errorGroup"
                        visible: pAcc.signInState === "failed"
                        Layout.fillWidth: true
                        spacing: 8

                        Label {
                            objectName: "errorText"
                            // Google's own error text may be in it.
                            text: pAcc.connectError
                            textFormat: Text.PlainText
                            color: Theme.danger
                            font.pixelSize: 14
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                        Row {
                            spacing: 8

                            Button {
                                objectName: "tryAgain"
                                text: qsTr("Try again")
                                highlighted: true
                                enabled: pAcc.configured
                                Accessible.name: qsTr("Try again")
                                onClicked: pAcc.acc.connectYoutube()
                            }
                            Button {
                                objectName: "closeError"
                                text: qsTr("Close")
                                flat: true
                                onClicked: pAcc.acc.clearJustConnected()
                            }
                        }
                    }
                }
            }
        }

        Card {
            objectName: "morePlatformsCard"
            heading: qsTr("More platforms")

            Repeater {
                model: [
                    { icon: "brand-twitch.svg", name: "Twitch", what: qsTr("Go Live"),
                      note: qsTr("Will get your stream key and set the title and game category for you. Chat already works without signing in (Settings › Live chat).") },
                    { icon: "brand-kick.svg", name: "Kick", what: qsTr("Go Live"),
                      note: qsTr("Will get your stream key and set the stream title for you.") },
                    { icon: "brand-tiktok.svg", name: "TikTok", what: qsTr("Upload 9:16 clips"),
                      note: qsTr("Post your 9:16 clips straight to TikTok. Waiting for TikTok to approve KORVEL.") },
                ]

                delegate: RowLayout {
                    required property var modelData
                    objectName: "platformRow"
                    Layout.fillWidth: true
                    spacing: 14

                    Image {
                        source: "res/icons/" + modelData.icon
                        sourceSize: Qt.size(72, 72)
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        opacity: 0.85
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        RowLayout {
                            spacing: 8

                            Label {
                                objectName: "platformName"
                                text: modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Label {
                                text: modelData.what
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textMuted
                            }
                            SoonTag {
                                label.objectName: "soonLbl"
                            }
                        }
                        Caption {
                            text: modelData.note
                        }
                    }
                }
            }
        }

        Card {
            objectName: "streamKeyCard"
            heading: qsTr("Stream key only")

            RowLayout {
                Layout.fillWidth: true
                spacing: 14

                Row {
                    spacing: 6

                    Repeater {
                        model: ["brand-facebook.svg", "brand-instagram.svg", "brand-x.svg"]

                        delegate: Image {
                            required property string modelData
                            source: "res/icons/" + modelData
                            sourceSize: Qt.size(64, 64)
                            width: 32
                            height: 32
                            opacity: 0.8
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        text: qsTr("Any other platform: Custom RTMP(S)")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.text
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    Caption {
                        objectName: "streamKeyNote"
                        text: qsTr("Paste a server URL and stream key once in Go Live — the key is kept in %1. Facebook, Instagram and X get their own destinations soon.")
                              .arg(PlatformText.credentialStore)
                    }
                }
                Button {
                    objectName: "openGoLive"
                    text: qsTr("Open Go Live")
                    Accessible.name: qsTr("Open Go Live")
                    onClicked: pAcc.win.showPageKey("golive")
                }
            }
        }

        Caption {
            objectName: "closingNote"
            text: qsTr("KORVEL asks only for what it uses (YouTube: manage your live streams and upload videos). Sign-ins stay on this PC in %1 and never go in the log. Disconnect also removes KORVEL's access at Google.")
                  .arg(PlatformText.credentialStore)
        }

        Item {
            implicitHeight: 12
        }
    }
}
