// Settings page 6, Live chat: where the chat that the Chat card shows comes
// from. With a connected YouTube channel the chat of its own live stream
// comes by itself; otherwise (or when the user picks "Other channel…") the
// user types a handle, channel id or video link, read with the connected
// sign-in or a YouTube Data API key kept in the credential store. Twitch is
// announced, and the chat reader's status line is shown.
//
// The page only binds to the chat reader (app.liveChat) and the connected
// accounts (app.accounts) and writes through them; it starts no reading of
// its own (the Chat cards do, through app.useChat). The accounts count as
// there only while they offer the chat channel.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pChat
    objectName: "liveChatPage"

    property var win: null

    readonly property var chat: app.liveChat || null
    readonly property var accounts: (app.accounts && app.accounts.chatChannel !== undefined) ? app.accounts : null

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pChat.availableWidth - 72
        spacing: 18

        Card {
            id: ytChatCard
            objectName: "ytChatCard"
            heading: "YouTube"

            // A YouTube channel is connected (expired or not).
            readonly property bool acc: pChat.accounts !== null && pChat.accounts.youtubeConnected === true
            // "Other channel…" was picked in this run; never stored.
            property bool other: false
            readonly property string source: pChat.chat ? pChat.chat.youtubeSource : ""
            readonly property bool keySaved: pChat.chat !== null && pChat.chat.youtubeKeySaved === true
            readonly property bool showManual: !acc || other || source !== ""
            // The chooser's entry after the channels.
            readonly property var otherEntry: ({
                id: "__other",
                title: qsTr("Other channel…"),
                handle: qsTr("@handle or a live video link"),
                letter: "@",
            })

            function pick(id) {
                if (id === "__other") {
                    other = true
                    return
                }
                other = false
                pChat.chat.youtubeSource = ""
                pChat.accounts.chatChannel = id
            }

            SettingRow {
                objectName: "chatChannelRow"
                visible: ytChatCard.acc
                label: ytChatCard.showManual ? qsTr("Another channel's chat") : qsTr("From your connected channel")
                description: ytChatCard.showManual
                             ? qsTr("Type its @handle or a live video link below. Your connected sign-in reads it — no API key.")
                             : qsTr("Chat from your live stream shows up by itself — no API key. Going live from Go Live uses that stream's chat.")

                ChannelPicker {
                    objectName: "chatPicker"
                    implicitWidth: 300
                    Accessible.name: qsTr("Chat channel")
                    channels: pChat.accounts ? pChat.accounts.youtube : []
                    extra: ytChatCard.otherEntry
                    current: ytChatCard.showManual ? "__other" : (pChat.accounts ? pChat.accounts.chatChannel : "")
                    onPicked: (id) => ytChatCard.pick(id)
                }
            }

            RowLayout {
                objectName: "connectOffer"
                visible: !ytChatCard.acc && pChat.accounts !== null && pChat.accounts.configured === true
                Layout.fillWidth: true
                spacing: 10

                Caption {
                    objectName: "connectNote"
                    text: qsTr("Connect YouTube and your chat shows up by itself — no API key to make.")
                }
                Button {
                    objectName: "chatConnect"
                    text: qsTr("Connect YouTube")
                    highlighted: true
                    Accessible.name: qsTr("Connect YouTube for chat")
                    onClicked: pChat.win.showPageKey("accounts")
                }
            }

            Caption {
                objectName: "keyNote"
                visible: !ytChatCard.acc
                text: qsTr("Or use a free YouTube Data API key. The key is kept in %1, not in settings.")
                      .arg(PlatformText.credentialStore)
            }

            // Any text is taken; the chat reader trims it and says in its
            // status what it cannot use.
            TextField {
                id: ytSource
                objectName: "ytSource"
                visible: ytChatCard.showManual
                Layout.fillWidth: true
                text: ytChatCard.source
                placeholderText: qsTr("@handle, channel ID (UC…) or live video link")
                onEditingFinished: {
                    pChat.chat.youtubeSource = text
                    // The stored, trimmed form, also when it did not change.
                    text = Qt.binding(function () { return ytChatCard.source })
                }
            }

            // With a connected channel no key is needed: the row stays only
            // while one is saved, so that it can be replaced or removed.
            RowLayout {
                objectName: "apiKeyRow"
                visible: !ytChatCard.acc || ytChatCard.keySaved
                Layout.fillWidth: true
                spacing: 6

                TextField {
                    id: ytKey
                    objectName: "ytKey"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: ytChatCard.keySaved ? qsTr("API key saved (type to replace)") : qsTr("YouTube Data API key")
                }
                // A blank key would delete the saved one: Remove does that.
                Button {
                    objectName: "saveKey"
                    text: qsTr("Save key")
                    highlighted: true
                    enabled: ytKey.text.trim() !== ""
                    onClicked: {
                        if (pChat.chat.setYoutubeApiKey(ytKey.text))
                            ytKey.text = ""
                    }
                }
                Button {
                    objectName: "removeKey"
                    text: qsTr("Remove")
                    flat: true
                    visible: ytChatCard.keySaved
                    onClicked: pChat.chat.setYoutubeApiKey("")
                }
            }
        }

        Card {
            objectName: "twitchChatCard"
            heading: "Twitch"

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Image {
                    objectName: "twitchLogo"
                    source: "res/icons/brand-twitch.svg"
                    sourceSize: Qt.size(72, 72)
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    opacity: 0.85
                }
                Caption {
                    objectName: "twitchNote"
                    text: qsTr("Twitch chat on your game is coming soon.")
                }
                SoonTag {
                    label.objectName: "twSoon"
                }
            }
        }

        Rectangle {
            objectName: "statusBox"
            visible: chatStatus.text !== ""
            Layout.fillWidth: true
            implicitHeight: chatStatus.implicitHeight + 24
            radius: 12
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10)
            border.width: 1
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)

            Label {
                id: chatStatus
                objectName: "chatStatus"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: pChat.chat ? pChat.chat.status : ""
                // It carries channel and video titles.
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Theme.accentSoft
            }
        }

        Caption {
            objectName: "closingNote"
            text: qsTr("Turn the Chat card on from the Overlays page or the status bar.")
        }

        Item {
            implicitHeight: 12
        }
    }
}
