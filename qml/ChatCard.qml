// The live chat of the player's stream on the game: YouTube and Twitch
// messages and the friends' messages of the Link, newest at the bottom, from
// the live chat reader (app.liveChat). Chat is fetched only while some copy
// of the card is shown, so every copy is a user of the chat while it is
// active; the controller starts and stops the reader.
import QtQuick
import Qt5Compat.GraphicalEffects
import "YouTubeEmoji.js" as YtEmoji

Item {
    id: card

    property bool active: false
    property real overlayOpacity: 0.95
    readonly property QtObject chat: app.liveChat || null
    readonly property var messages: chat ? chat.messages : []

    // Text from outside as plain text inside styled text.
    function esc(s) {
        return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
    function msgHtml(s, platform) {
        const text = esc(s)
        return platform === "youtube" ? YtEmoji.render(text) : text
    }
    // The author colour goes into markup: only "#" and six hexadecimal
    // digits are taken, anything else would be markup of its own.
    function nameColour(c) {
        return /^#[0-9A-Fa-f]{6}$/.test(String(c)) ? String(c) : String(Theme.text)
    }
    // Pictures are fetched only from the chat's own picture hosts (any
    // other host would learn the player's address) or carried in the
    // record itself.
    function avatarAllowed(a) {
        const s = String(a || "")
        if (s.startsWith("data:image/png;base64,"))
            return true
        return s.length <= 200
                && /^https:\/\/(yt[0-9]\.ggpht\.com|lh[0-9]\.googleusercontent\.com)\/[A-Za-z0-9_=\/.-]+$/.test(s)
    }
    function platformMark(platform) {
        if (platform === "twitch")
            return "<font color='#a970ff'>●</font> "
        if (platform === "link")
            return "<font color='#00a7ff'>●</font> "
        return "<font color='#ff4e45'>●</font> "
    }
    function rowHtml(m) {
        const badge = m.badge || ""
        const before = badge === "owner" ? "★ " : badge === "super" ? "$ " : ""
        const after = badge === "mod" ? " <img src='res/icons/badge-mod.svg' width='14' height='14'>" : ""
        return platformMark(m.platform)
                + "<b><font color='" + nameColour(m.color) + "'>" + before + esc(m.author || "") + "</font></b>"
                + after + "  " + msgHtml(m.text || "", m.platform)
    }

    implicitWidth: 340
    implicitHeight: 420
    opacity: overlayOpacity

    Component.onCompleted: if (active) app.useChat(card, true)
    onActiveChanged: app.useChat(card, active)

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.58)
        border.width: 1
        border.color: Theme.glassBorder
    }

    Row {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        Rectangle {
            id: liveDot
            objectName: "chatLiveDot"
            width: 8
            height: 8
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: card.chat && card.chat.running ? "#ff4e45" : Theme.textMuted

            // Stopping leaves the dot at the opacity it had.
            SequentialAnimation on opacity {
                objectName: "chatPulse"
                running: !!(card.chat && card.chat.running)
                loops: Animation.Infinite
                NumberAnimation { to: 0.35; duration: 900 }
                NumberAnimation { to: 1.0; duration: 900 }
            }
        }
        Text {
            text: qsTr("LIVE CHAT")
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            font.letterSpacing: 1.5
            color: Theme.text
        }
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: status.top
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 8
        anchors.bottomMargin: 6
        clip: true
        interactive: false
        spacing: 6
        model: card.messages

        // The newest message stays in view: at the bottom edge once the
        // rows overflow, the oldest cut off at the top.
        function keepNewest() {
            if (count > 0)
                positionViewAtEnd()
        }
        onCountChanged: keepNewest()
        onModelChanged: keepNewest()
        onHeightChanged: keepNewest()

        delegate: Item {
            id: row
            objectName: "chatRow"
            required property var modelData
            required property int index
            readonly property bool hasAvatar: card.avatarAllowed(modelData.avatar)
            readonly property bool round: modelData.platform === "youtube"
            readonly property int fromNewest: list.count - 1 - index

            width: list.width
            height: Math.max(hasAvatar ? 24 : 0, message.height)
            opacity: Math.max(0.35, 1 - Math.max(0, fromNewest - 11) * 0.08)

            Rectangle {
                id: tile
                objectName: "avatarTile"
                visible: row.hasAvatar
                width: 24
                height: 24
                radius: row.round ? 12 : 7
                color: Qt.rgba(1, 1, 1, 0.1)
                clip: true

                Image {
                    id: picture
                    objectName: "avatar"
                    x: 1
                    y: 1
                    width: 22
                    height: 22
                    source: row.hasAvatar ? row.modelData.avatar : ""
                    sourceSize: Qt.size(48, 48)
                    fillMode: Image.PreserveAspectCrop
                    smooth: true
                    visible: !row.round
                }
                Rectangle {
                    id: circle
                    anchors.fill: picture
                    radius: 11
                    visible: false
                    layer.enabled: true
                }
                OpacityMask {
                    objectName: "avatarMask"
                    anchors.fill: picture
                    visible: row.round
                    source: picture
                    maskSource: circle
                }
            }

            // The raised look, drawn as its own layer: Qt's styled glyphs
            // (Text.Raised) break the heap on colour emoji, which chat is
            // full of.
            ColorOverlay {
                objectName: "messageShadow"
                x: message.x
                y: message.y + 1
                width: message.width
                height: message.height
                source: message
                color: "black"
                opacity: 0.45
            }
            Text {
                id: message
                objectName: "message"
                x: row.hasAvatar ? 32 : 0
                width: row.width - x
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: card.rowHtml(row.modelData)
                font.pixelSize: 15
                color: Theme.text
            }
        }
    }

    Text {
        objectName: "chatWaiting"
        anchors.centerIn: list
        width: list.width
        visible: list.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: qsTr("Waiting for chat messages…")
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.textMuted
    }

    // Its one-line height stands in the layout while it is empty.
    Text {
        id: status
        objectName: "chatStatus"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        visible: text !== ""
        text: card.chat ? (card.chat.status || "") : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.pixelSize: 11
        color: Theme.textMuted
    }
}
