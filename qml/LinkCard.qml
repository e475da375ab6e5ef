// The Link card on the game: who is in the room, who talks, who plays and who
// asks for the controller, with one-click hand-over, take-back and the answer
// to a DASMIN team view request. Everything is read from the Link and every
// control calls one of its operations; the collapsed form is kept by the card
// set ("link_mini"), which sets `mini`. While the Link is off the card has no
// size, so its frame draws nothing and takes no clicks.
//
// The card never shows the invite link or its QR code: it can end up in the
// picture that friends receive and in recordings.
import QtQuick

Item {
    id: card

    // Set by the card set from "link_mini"; the card only asks to change it.
    property bool mini: false
    signal toggleMini()

    readonly property QtObject link: app.link || null
    readonly property var friends: link && link.friends ? link.friends : []
    readonly property bool linkOn: link !== null && link.active === true
    readonly property var requester: firstWhere("wantsController")
    readonly property var holder: firstWhere("controller")

    // The card's own colours, shared with the friend rows.
    readonly property color ice: "#7fe8ff"
    readonly property color amber: "#ffc857"
    readonly property color violet: "#c4b5fd"
    readonly property color speakColor: "#5cc8ff"
    readonly property var avatarColors: ["#00a7ff", "#a78bfa", "#34d399", "#f472b6", "#fb923c"]

    // The rows are made anew only when the list itself differs: the Link
    // hands out a fresh list on every change of the room (a friend who
    // starts talking included), and a rebuilt row loses its voice wave.
    property var rows: []
    property string rowsKey: ""
    function syncRows() {
        const key = JSON.stringify(friends)
        if (key !== rowsKey) {
            rowsKey = key
            rows = friends
        }
    }
    onFriendsChanged: syncRows()
    Component.onCompleted: syncRows()

    function firstWhere(field) {
        for (let i = 0; i < friends.length; ++i) {
            if (friends[i] && friends[i][field] === true)
                return friends[i]
        }
        return null
    }

    function giveToRequester() {
        if (link && requester)
            link.giveController(requester.peer)
    }

    function takeBack() {
        if (link && holder)
            link.takeController()
    }

    // The fallback colour of a friend's tile: a 32-bit string hash of the
    // name picks one of the five colours.
    function avatarColor(name) {
        const s = String(name || "")
        let h = 0
        for (let i = 0; i < s.length; ++i)
            h = (Math.imul(31, h) + s.charCodeAt(i)) >>> 0
        return avatarColors[h % 5]
    }

    // Pictures of the program, resolved inside the module.
    function res(path) {
        return Qt.resolvedUrl("res/" + path)
    }

    function roomStatus() {
        if (!link || link.state !== "ready")
            return qsTr("Connecting…")
        if (friends.length === 0)
            return qsTr("Waiting for friends")
        return qsTr("%n watching", "", friends.length)
    }

    visible: linkOn
    clip: true
    implicitWidth: !linkOn ? 0 : (mini ? header.implicitWidth + 24 : 400)
    implicitHeight: !linkOn ? 0 : column.implicitHeight + 24

    // 1. The glass panel and its sheen.
    Rectangle {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.72)
        border.width: 1
        border.color: card.requester ? Qt.rgba(1, 0.78, 0.34, 0.55) : Qt.rgba(1, 1, 1, 0.09)
        Behavior on border.color { ColorAnimation { duration: 200 } }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            height: parent.height * 0.45
            radius: 15
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.07) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
        }
    }

    // 2. The column.
    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8

        // The header: dot, title, room status, collapse button. Its width
        // in the collapsed form is what its parts need (the filler adds
        // nothing).
        Item {
            id: header
            objectName: "header"
            width: parent.width
            height: 20
            implicitWidth: dot.width + title.implicitWidth + status.implicitWidth + collapse.width + 4 * 8

            Item {
                id: dot
                objectName: "statusDot"
                readonly property color tint: card.link && card.link.state === "ready" ? "#3fb950" : "#d29922"
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter

                Rectangle {
                    id: pulse
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    radius: 6
                    opacity: 0.35
                    color: dot.tint
                    SequentialAnimation on scale {
                        running: card.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.6; to: 1.6; duration: 1100; easing.type: Easing.OutCubic }
                        PauseAnimation { duration: 300 }
                    }
                }
                Rectangle {
                    objectName: "dotCore"
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    color: dot.tint
                }
            }

            Text {
                id: title
                anchors.left: dot.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "LINK"
                font.pixelSize: 13
                font.weight: Font.Black
                font.letterSpacing: 2
                color: card.ice
            }

            Text {
                id: status
                objectName: "roomStatus"
                anchors.right: collapse.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: card.roomStatus()
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.75)
            }

            Rectangle {
                id: collapse
                objectName: "collapseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 6
                color: collapseArea.containsMouse ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.06)

                Accessible.role: Accessible.Button
                Accessible.name: card.mini ? "Expand Link card" : "Collapse Link card"
                Accessible.onPressAction: card.toggleMini()

                Text {
                    anchors.centerIn: parent
                    text: card.mini ? "+" : "\u2013"
                    font.pixelSize: 14
                    font.bold: true
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
                MouseArea {
                    id: collapseArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.toggleMini()
                }
            }
        }

        Text {
            objectName: "inviteHint"
            width: parent.width
            visible: !card.mini && card.link !== null && card.link.state === "ready" && card.friends.length === 0
            text: qsTr("Invite link is on the clipboard · QR code in the menu › Link")
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.6)
        }

        Repeater {
            objectName: "friendRows"
            model: card.mini ? [] : card.rows
            delegate: LinkFriendRow {
                owner: card
                width: column.width
            }
        }

        // The controller request band.
        Rectangle {
            objectName: "requestBand"
            width: parent.width
            visible: card.requester !== null
            height: requestColumn.implicitHeight + 16
            radius: 12
            color: Qt.rgba(1, 0.78, 0.34, 0.12)
            border.width: 1
            border.color: Qt.rgba(1, 0.78, 0.34, 0.4)

            Column {
                id: requestColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                Text {
                    objectName: "requestText"
                    width: parent.width
                    text: qsTr("%1 wants the controller").arg(card.requester ? String(card.requester.name) : "")
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: card.amber
                }

                Rectangle {
                    objectName: "giveButton"
                    width: parent.width
                    height: 30
                    radius: 8
                    color: giveArea.pressed ? Qt.darker(card.amber, 1.25)
                                            : giveArea.containsMouse ? Qt.lighter(card.amber, 1.08) : card.amber

                    // In the collapsed form the button is narrower than
                    // its label: the label shrinks to fit rather than
                    // spilling over the button's edges.
                    Text {
                        objectName: "giveLabel"
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        text: card.holder ? qsTr("Hand over · Ctrl+Shift+G") : qsTr("Give controller · Ctrl+Shift+G")
                        font.pixelSize: 12
                        font.bold: true
                        color: "#1a1200"
                    }
                    MouseArea {
                        id: giveArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: card.giveToRequester()
                    }
                }
            }
        }

        // The view request band.
        Rectangle {
            objectName: "viewBand"
            width: parent.width
            visible: card.link !== null && card.link.viewRequest === true
            height: viewColumn.implicitHeight + 16
            radius: 12
            color: Qt.rgba(0.77, 0.71, 0.99, 0.12)
            border.width: 1
            border.color: Qt.rgba(0.77, 0.71, 0.99, 0.45)

            Column {
                id: viewColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                Text {
                    objectName: "viewText"
                    width: parent.width
                    text: qsTr("DASMIN team asks to watch this stream")
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: card.violet
                }
                Text {
                    width: parent.width
                    text: qsTr("View only: no controller, no mic. You can remove them any time.")
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Row {
                    anchors.right: parent.right
                    spacing: 6
                    Pill {
                        objectName: "declineButton"
                        label: qsTr("Decline")
                        onClicked: if (card.link) card.link.answerViewRequest(false)
                    }
                    Pill {
                        objectName: "allowButton"
                        label: qsTr("Allow")
                        tint: Qt.rgba(0.77, 0.71, 0.99, 0.45)
                        onClicked: if (card.link) card.link.answerViewRequest(true)
                    }
                }
            }
        }

        Text {
            objectName: "takeBackHint"
            width: parent.width
            visible: !card.mini && card.holder !== null && card.requester === null
            text: qsTr("Take back: Ctrl+Shift+U")
            font.pixelSize: 11
            color: Qt.rgba(1, 1, 1, 0.55)
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.takeBack()
            }
        }
    }

    // The card's small button, also used by the friend rows.
    component Pill: Rectangle {
        id: pill
        property string label
        property color tint: Qt.rgba(1, 1, 1, 0.12)
        property color ink: "white"
        signal clicked()

        implicitHeight: 20
        implicitWidth: pillText.implicitWidth + 14
        radius: 10
        color: pillArea.pressed ? Qt.darker(tint, 1.4) : pillArea.containsMouse ? Qt.lighter(tint, 1.35) : tint
        border.width: 1
        border.color: pillArea.containsMouse ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(1, 1, 1, 0.14)

        Text {
            id: pillText
            anchors.centerIn: parent
            text: pill.label
            font.pixelSize: 11
            font.bold: true
            color: pill.ink
        }
        MouseArea {
            id: pillArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: pill.clicked()
        }
    }

    // How a friend is connected: the Stage broadcast or a direct seat.
    component ConnBadge: Rectangle {
        id: badge
        property bool stage: false
        width: 22
        height: 18
        radius: 5
        border.width: 1
        color: stage ? Qt.rgba(0.49, 0.36, 1, 0.3) : Qt.rgba(0, 0.65, 1, 0.24)
        border.color: stage ? Qt.rgba(0.77, 0.71, 0.99, 0.6) : Qt.rgba(0.36, 0.78, 1, 0.55)
        Image {
            objectName: "connIcon"
            anchors.centerIn: parent
            width: 12
            height: 12
            sourceSize: Qt.size(24, 24)
            source: Qt.resolvedUrl(badge.stage ? "res/icons/menu/stage.svg" : "res/icons/menu/p2p.svg")
        }
    }

    // A friend's camera or microphone switch: red and struck through while
    // the host has it off.
    component RowToggle: Rectangle {
        id: toggle
        property bool blocked: false
        property url icon
        signal clicked()
        width: 22
        height: 20
        radius: 6
        color: blocked ? (toggleArea.containsMouse ? Qt.rgba(0.95, 0.35, 0.4, 0.7) : Qt.rgba(0.95, 0.35, 0.4, 0.5))
                       : (toggleArea.containsMouse ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(1, 1, 1, 0.1))
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
        Image {
            anchors.centerIn: parent
            width: 13
            height: 13
            sourceSize: Qt.size(26, 26)
            source: toggle.icon
        }
        Rectangle {
            objectName: "strike"
            anchors.centerIn: parent
            visible: toggle.blocked
            width: 16
            height: 2
            radius: 1
            rotation: -45
            color: "white"
        }
        MouseArea {
            id: toggleArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: toggle.clicked()
        }
    }

    // One friend of the room.
    component LinkFriendRow: Item {
        id: row
        required property var modelData
        property Item owner: null

        readonly property QtObject link: card ? card.link : null
        readonly property string peer: String(modelData.peer || "")
        readonly property string name: String(modelData.name || "")
        readonly property bool playing: modelData.controller === true
        readonly property bool asking: modelData.wantsController === true
        readonly property bool speaking: modelData.speaking === true
        readonly property bool staff: modelData.staff === true
        readonly property bool starred: modelData.starred === true
        readonly property bool canStar: modelData.canStar === true
        readonly property bool camBlocked: modelData.camBlocked === true
        readonly property bool micMuted: modelData.micMuted === true
        readonly property int latency: modelData.latency === undefined ? -1 : Number(modelData.latency)
        // Only a picture the Link made itself is shown; any other address
        // from a friend would be fetched.
        readonly property string picture: {
            const a = String(modelData.avatar || "")
            return a.startsWith("data:image/png;base64,") ? a : ""
        }
        readonly property bool inCams: link && link.cams ? Object.prototype.hasOwnProperty.call(link.cams, peer) : false

        property var wave: []
        readonly property bool waveOn: speaking || wave.some(function (v) { return v > 0.06 })
        readonly property bool showWave: waveOn && !playing && !asking

        // The status chip's text by first match.
        readonly property string chipText: {
            if (playing)
                return qsTr("Playing")
            if (asking)
                return qsTr("Wants to play")
            if (modelData.status !== "watching")
                return qsTr("Joining…")
            if (latency >= 0)
                return qsTr("%1 ms").arg(latency)
            return qsTr("Watching")
        }

        height: 26 + (playing ? 12 : 0)

        function pushLevel() {
            const levels = link && link.levels ? link.levels : ({})
            const v = Number(levels[peer] || 0)
            let next = wave.slice(Math.max(0, wave.length - 17))
            next.push(v)
            while (next.length < 18)
                next.unshift(0)
            wave = next
        }

        function react(kind, count) {
            bounce.restart()
            const n = Math.min(count, 3)
            for (let i = 0; i < n; ++i)
                popupComp.createObject(avatar, { kind: kind, delay: 140 * i, drift: 10 + Math.random() * 26 })
        }

        Connections {
            target: row.link
            ignoreUnknownSignals: true
            function onLevelsChanged() { row.pushLevel() }
            function onReaction(name, color, kind, count) {
                if (String(name) === row.name)
                    row.react(String(kind), Number(count))
            }
        }

        HoverHandler { id: rowHover }

        // The holder's highlight with its running sheen.
        Rectangle {
            objectName: "holderHighlight"
            visible: row.playing
            x: -6
            width: row.width + 12
            height: row.height
            radius: 12
            clip: true
            border.width: 1
            border.color: Qt.rgba(0.25, 0.73, 0.31, 0.75)
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0.25, 0.73, 0.31, 0.38) }
                GradientStop { position: 1; color: Qt.rgba(0.25, 0.73, 0.31, 0.10) }
            }
            Rectangle {
                id: sheen
                x: -60
                width: 60
                height: parent.height
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0) }
                    GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.16) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
                }
                SequentialAnimation on x {
                    running: row.playing && row.owner !== null && row.owner.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: -60; to: row.width + 12; duration: 1400; easing.type: Easing.InOutQuad }
                    PauseAnimation { duration: 1800 }
                }
            }
        }

        Row {
            id: content
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 6

            // Avatar: rings, glow, tile, initial or picture, holder badge,
            // reaction pop-ups.
            Item {
                id: avatar
                objectName: "avatar"
                width: 26
                height: 26

                SequentialAnimation {
                    id: bounce
                    NumberAnimation { target: avatar; property: "scale"; to: 1.3; duration: 120; easing.type: Easing.OutQuad }
                    NumberAnimation { target: avatar; property: "scale"; to: 1.0; duration: 380; easing.type: Easing.OutElastic }
                }

                Repeater {
                    model: 2
                    Rectangle {
                        id: ring
                        required property int index
                        objectName: "ring"
                        anchors.fill: parent
                        visible: row.speaking
                        radius: 9
                        color: "transparent"
                        border.width: 2
                        border.color: row.owner ? row.owner.speakColor : "#5cc8ff"
                        opacity: 0
                        SequentialAnimation {
                            running: row.speaking
                            loops: Animation.Infinite
                            PauseAnimation { duration: 450 * ring.index }
                            ParallelAnimation {
                                NumberAnimation { target: ring; property: "scale"; from: 1.0; to: 1.6; duration: 900; easing.type: Easing.OutCubic }
                                NumberAnimation { target: ring; property: "opacity"; from: 0.9; to: 0; duration: 900; easing.type: Easing.OutQuad }
                            }
                            PauseAnimation { duration: 450 * (1 - ring.index) }
                        }
                    }
                }

                Rectangle {
                    objectName: "glow"
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    radius: 11
                    color: row.owner ? row.owner.speakColor : "#5cc8ff"
                    opacity: row.speaking ? 0.28 : 0
                    Behavior on opacity { NumberAnimation { duration: 150 } }
                }

                Rectangle {
                    id: tile
                    objectName: "tile"
                    anchors.fill: parent
                    radius: 8
                    color: {
                        const c = String(row.modelData.color || "")
                        return c !== "" ? c : (row.owner ? row.owner.avatarColor(row.name) : "#00a7ff")
                    }
                    border.width: row.speaking || row.playing ? 2 : 0
                    border.color: row.speaking ? "#00a7ff" : "#3fb950"

                    Text {
                        objectName: "initial"
                        anchors.centerIn: parent
                        visible: row.picture === ""
                        text: row.name.length > 0 ? row.name.charAt(0).toUpperCase() : "?"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.bold: true
                        color: "white"
                    }
                    Image {
                        objectName: "picture"
                        anchors.fill: parent
                        anchors.margins: row.speaking || row.playing ? 2 : 0
                        visible: row.picture !== ""
                        source: row.picture
                        sourceSize: Qt.size(52, 52)
                        fillMode: Image.PreserveAspectCrop
                        clip: true
                    }
                }

                Rectangle {
                    objectName: "holderBadge"
                    visible: row.playing
                    x: avatar.width - 9
                    y: avatar.height - 9
                    width: 14
                    height: 14
                    radius: 7
                    color: "#3fb950"
                    border.width: 1.5
                    border.color: "#0d1117"
                    Image {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        sourceSize: Qt.size(20, 20)
                        source: Qt.resolvedUrl("res/icons/menu/gamepad.svg")
                    }
                }
            }

            Text {
                id: nameText
                objectName: "name"
                width: Math.max(40, content.width - 200 - 6 * 6 - (takeBack.visible ? takeBack.width + 6 : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: row.staff ? qsTr("DASMIN team") : row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: row.playing ? Font.Bold : Font.DemiBold
                color: row.staff ? row.owner.violet
                                 : row.speaking ? row.owner.speakColor
                                                : row.playing ? "#aff5b4" : "white"
            }

            Item {
                objectName: "starSlot"
                width: 16
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "star"
                    anchors.centerIn: parent
                    visible: row.starred || (row.canStar && (rowHover.hovered || starArea.containsMouse))
                    text: row.starred ? "★" : "☆"
                    font.pixelSize: 15
                    color: row.starred ? "#ffc857"
                                       : starArea.containsMouse ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(1, 1, 1, 0.5)
                    style: row.starred ? Text.Raised : Text.Normal
                    styleColor: "#7a5200"
                }
                MouseArea {
                    id: starArea
                    objectName: "starArea"
                    anchors.fill: parent
                    anchors.margins: -3
                    hoverEnabled: true
                    enabled: row.canStar
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (row.link) row.link.setStarred(row.peer, !row.starred)
                }
            }

            ConnBadge {
                objectName: "connBadge"
                anchors.verticalCenter: parent.verticalCenter
                stage: row.modelData.stage === true
            }

            Item {
                objectName: "statusSlot"
                width: 92
                height: 22
                anchors.verticalCenter: parent.verticalCenter

                Item {
                    objectName: "wave"
                    visible: row.showWave
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 54
                    height: 22
                    Repeater {
                        model: 18
                        Rectangle {
                            required property int index
                            readonly property real v: index < row.wave.length ? Number(row.wave[index]) : 0
                            objectName: "bar"
                            x: 3 * index
                            width: 2
                            height: 2 + 20 * v
                            y: (22 - height) / 2
                            radius: 1
                            color: Qt.rgba(0.36 + 0.4 * v, 0.78 + 0.2 * v, 1, 1)
                            opacity: 0.25 + 0.75 * index / 17
                            Behavior on height { NumberAnimation { duration: 60 } }
                        }
                    }
                }

                Rectangle {
                    objectName: "statusChip"
                    visible: !row.showWave
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    height: 20
                    radius: 10
                    width: Math.min(92, chipLabel.implicitWidth + 14 + (row.playing ? 14 : 0))
                    color: row.playing ? "#3fb950"
                                       : row.asking ? Qt.rgba(1, 0.78, 0.34, 0.22) : Qt.rgba(1, 1, 1, 0.07)
                    Image {
                        objectName: "chipPad"
                        visible: row.playing
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        sourceSize: Qt.size(26, 26)
                        source: Qt.resolvedUrl("res/icons/menu/gamepad.svg")
                    }
                    Text {
                        id: chipLabel
                        objectName: "chipText"
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: row.playing ? 7 : 0
                        text: row.chipText
                        font.pixelSize: 11
                        font.weight: row.playing ? Font.Black : Font.DemiBold
                        color: row.playing ? "#062312"
                                           : row.asking ? row.owner.amber : Qt.rgba(1, 1, 1, 0.7)
                    }
                }
            }

            Item {
                width: 22
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                RowToggle {
                    objectName: "camToggle"
                    visible: row.inCams || row.camBlocked
                    blocked: row.camBlocked
                    icon: Qt.resolvedUrl("res/icons/menu/cam.svg")
                    onClicked: if (row.link) row.link.setCamBlocked(row.peer, !row.camBlocked)
                }
            }

            Item {
                width: 22
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                RowToggle {
                    objectName: "micToggle"
                    visible: row.modelData.mic === true || row.micMuted
                    blocked: row.micMuted
                    icon: Qt.resolvedUrl("res/icons/menu/mic.svg")
                    onClicked: if (row.link) row.link.setMicMuted(row.peer, !row.micMuted)
                }
            }

            Pill {
                id: takeBack
                objectName: "takeBackPill"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.playing
                label: qsTr("Take back")
                tint: Qt.rgba(0.25, 0.73, 0.31, 0.35)
                onClicked: if (row.link) row.link.takeControllerFrom(row.peer)
            }
        }

        // A reaction picture that rises from the avatar and fades.
        Component {
            id: popupComp
            Image {
                id: popup
                objectName: "popup"
                property string kind
                property int delay: 0
                property real drift: 10
                x: 5
                y: 5
                z: 10
                width: 16
                height: 16
                scale: 0.2
                opacity: 0
                sourceSize: Qt.size(40, 40)
                source: Qt.resolvedUrl("res/react/" + kind + ".svg")
                SequentialAnimation {
                    running: true
                    PauseAnimation { duration: popup.delay }
                    PropertyAction { target: popup; property: "opacity"; value: 1 }
                    ParallelAnimation {
                        NumberAnimation { target: popup; property: "scale"; to: 1.15; duration: 260; easing.type: Easing.OutBack }
                        NumberAnimation { target: popup; property: "y"; to: -18; duration: 1000; easing.type: Easing.OutCubic }
                        NumberAnimation { target: popup; property: "x"; to: 5 + popup.drift; duration: 1000; easing.type: Easing.OutSine }
                        SequentialAnimation {
                            PauseAnimation { duration: 550 }
                            NumberAnimation { target: popup; property: "opacity"; to: 0; duration: 450 }
                        }
                    }
                    ScriptAction { script: popup.destroy() }
                }
            }
        }
    }
}
