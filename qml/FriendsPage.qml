// Settings page 5, Friends: the owner's panel for the friends Link. Switching
// the Link on and off, the invitation with its QR code, the room mode, the
// people in the room (controller, star, kick, the team's view request), how
// friends' input reaches the game and what picture they get, and the keys of
// the mapped keyboard mode.
//
// Everything shown is read from the Link (app.link), its keyboard-and-mouse
// mapper (app.linkInput), its virtual controller (app.linkPad) and the
// controller's Link settings; every action is a call on them or a write to
// them. Any of the three objects may be missing, and so may single members
// of the Link: what is bound to a missing one is hidden or empty and nothing
// is called on it. The page keeps only the window's `inviteShown`.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pFriends
    objectName: "friendsPage"

    property var win: null

    // True while this page is shown in a visible, not minimised window; the
    // QR picture is decoded only then.
    property bool live: false

    function updateLive() {
        live = win !== null && win.pageLive(5)
    }

    onWinChanged: updateLive()

    Connections {
        target: pFriends.win
        function onVisibleChanged() { pFriends.updateLive(); Qt.callLater(pFriends.updateLive) }
        function onVisibilityChanged() { pFriends.updateLive(); Qt.callLater(pFriends.updateLive) }
        function onPageChanged() { pFriends.updateLive() }
    }

    readonly property QtObject link: app.link || null
    readonly property QtObject keysMapper: app.linkInput || null
    readonly property QtObject pad: app.linkPad || null

    // The Link's values, empty while it (or the member) is missing.
    readonly property bool linkAvailable: link !== null && link.available === true
    readonly property bool linkActive: link !== null && link.active === true
    readonly property string linkState: link !== null && typeof link.state === "string" ? link.state : "off"
    readonly property string room: link !== null && typeof link.room === "string" ? link.room : ""
    readonly property string inviteUrl: link !== null && typeof link.inviteUrl === "string" ? link.inviteUrl : ""
    readonly property string inviteQr: link !== null && typeof link.inviteQr === "string" ? link.inviteQr : ""
    readonly property string roomMode: link !== null && typeof link.mode === "string" ? link.mode : ""
    readonly property string stageState: link !== null && typeof link.stageState === "string" ? link.stageState : "off"
    readonly property int friendCount: link !== null && typeof link.friendCount === "number" ? link.friendCount : 0
    readonly property var friends: link !== null && link.friends ? link.friends : []
    readonly property bool viewRequest: link !== null && link.viewRequest === true

    readonly property bool padSupported: pad !== null && pad.supported === true
    readonly property bool padAvailable: pad !== null && pad.available === true

    // The play modes this system offers, in the order of the choice.
    readonly property var playModes: padSupported ? ["pad", "direct", "kbm", "off"] : ["direct", "kbm", "off"]
    readonly property string playMode: app.linkPlayMode !== undefined ? String(app.linkPlayMode) : ""
    readonly property var playModeNames: ({
        pad: qsTr("Virtual controller"),
        direct: qsTr("Keys & mouse (direct)"),
        kbm: qsTr("Keys & mouse (mapped)"),
        off: qsTr("Off"),
    })

    // Whether the Link offers a member; calls go only to what is there.
    function has(obj, name) {
        return obj !== null && typeof obj[name] === "function"
    }

    // A friend's picture only when it is carried in the address itself: any
    // other address would be fetched and tell its host who looks.
    function safePicture(url) {
        return typeof url === "string" && url.slice(0, 11).toLowerCase() === "data:image/" ? url : ""
    }

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pFriends.availableWidth - 72
        spacing: 18

        // 1. The Link: state, start and stop.
        Card {
            objectName: "linkCard"
            heading: qsTr("KORVEL Link")

            Caption {
                objectName: "linkCaption"
                text: pFriends.linkAvailable
                      ? qsTr("Friends open a link in their browser to watch your game with the overlay cards, talk, chat, react — and play with a controller when you hand it over. Uses the KORVEL Link server (")
                        + WebAddresses.linkServiceAddress + ")."
                      : qsTr("Link isn't available in this copy of KORVEL. Download the latest version from")
                        + " " + WebAddresses.webAddress + "."
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Rectangle {
                    objectName: "linkDot"
                    implicitWidth: 12
                    implicitHeight: 12
                    radius: 6
                    color: !pFriends.linkActive ? Theme.textMuted
                           : pFriends.linkState === "ready" ? Theme.success : Theme.warning
                }
                Label {
                    objectName: "linkState"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.text
                    text: {
                        // Read for the binding: the window's function reads the
                        // Link's values.
                        const deps = [pFriends.linkActive, pFriends.linkState, pFriends.friendCount]
                        let s = pFriends.win ? pFriends.win.linkStateText() : ""
                        if (pFriends.linkActive && pFriends.room !== "")
                            s += qsTr(" · room %1").arg(pFriends.room)
                        return s
                    }
                }
                Button {
                    objectName: "linkToggle"
                    text: pFriends.linkActive ? qsTr("Stop Link") : qsTr("Start Link")
                    Accessible.name: text
                    highlighted: !pFriends.linkActive
                    enabled: pFriends.linkAvailable && (app.attached || pFriends.linkActive)
                             && pFriends.has(pFriends.link, "toggle")
                    onClicked: pFriends.link.toggle()
                }
            }

            Caption {
                objectName: "attachFirst"
                visible: pFriends.linkAvailable && !app.attached && !pFriends.linkActive
                text: qsTr("Attach to a game first — friends see the game with your cards.")
            }
        }

        // 2. The invitation.
        Card {
            id: inviteCard
            objectName: "inviteCard"
            heading: qsTr("Invite link")
            visible: pFriends.linkActive

            readonly property bool shown: pFriends.win !== null && pFriends.win.inviteShown

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Label {
                    objectName: "inviteLabel"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 14
                    color: inviteCard.shown ? Theme.text : Theme.textMuted
                    text: pFriends.inviteUrl === "" ? qsTr("Getting a link…")
                          : inviteCard.shown ? pFriends.inviteUrl
                          : qsTr("Link hidden — don't show it on stream")
                }
                Button {
                    objectName: "inviteShow"
                    flat: true
                    text: inviteCard.shown ? qsTr("Hide") : qsTr("Show")
                    Accessible.name: inviteCard.shown ? qsTr("Hide invite link") : qsTr("Show invite link")
                    onClicked: if (pFriends.win) pFriends.win.inviteShown = !pFriends.win.inviteShown
                }
                Button {
                    objectName: "inviteCopy"
                    highlighted: true
                    text: qsTr("Copy")
                    Accessible.name: qsTr("Copy invite link")
                    enabled: pFriends.inviteUrl !== "" && pFriends.has(pFriends.link, "copyInvite")
                    onClicked: pFriends.link.copyInvite()
                }
                Button {
                    objectName: "inviteNew"
                    flat: true
                    text: qsTr("New link")
                    Accessible.name: qsTr("New invite link")
                    enabled: pFriends.linkState === "ready" && pFriends.has(pFriends.link, "resetInvite")
                    onClicked: pFriends.link.resetInvite()
                }
            }

            Image {
                objectName: "inviteQr"
                visible: inviteCard.shown && pFriends.inviteQr !== ""
                source: visible && pFriends.live ? pFriends.inviteQr : ""
                sourceSize: Qt.size(220, 220)
                Layout.preferredWidth: 220
                Layout.preferredHeight: 220
                smooth: false
                mipmap: false
            }

            Caption {
                text: qsTr("Friends open it in Chrome, Edge or Safari — no install. Up to 4 friends connect directly; Stage Broadcast lets more people watch. New link = old links stop working.")
            }
        }

        // 3. Room mode; it can be chosen while the Link is off.
        Card {
            objectName: "roomCard"
            heading: qsTr("Room mode")

            Segmented {
                objectName: "roomMode"
                options: [qsTr("Direct"), qsTr("Stage"), qsTr("Both")]
                current: pFriends.roomMode === "stage" ? 1 : pFriends.roomMode === "both" ? 2 : 0
                enabled: pFriends.link !== null && pFriends.link.mode !== undefined
                onPicked: (i) => pFriends.link.mode = ["direct", "stage", "both"][i]
            }
            Caption {
                objectName: "roomCaption"
                text: pFriends.roomMode === "stage"
                      ? qsTr("Sent once through the DASMIN server, so many friends can watch, chat and react. A friend you hand the controller to is moved to a direct connection.")
                      : pFriends.roomMode === "both"
                        ? qsTr("The first 4 friends connect directly; everyone after them watches through Stage Broadcast.")
                        : qsTr("Up to 4 friends, each sent straight from this PC: the lowest delay, everyone can talk and play.")
            }
            Caption {
                objectName: "stageCaption"
                visible: pFriends.stageState !== "off"
                color: pFriends.stageState === "live" ? Theme.success : Theme.warning
                text: pFriends.stageState === "live"
                      ? qsTr("Stage Broadcast is live · %1 of %2 viewers")
                        .arg(pFriends.link && pFriends.link.stageViewers !== undefined ? pFriends.link.stageViewers : 0)
                        .arg(pFriends.link && pFriends.link.stageMax !== undefined ? pFriends.link.stageMax : 0)
                      : pFriends.stageState === "error"
                        ? qsTr("Stage Broadcast couldn't connect — retrying…")
                        : qsTr("Starting Stage Broadcast…")
            }
        }

        // 4. The people in the room.
        Card {
            objectName: "friendsCard"
            heading: qsTr("Friends")
            visible: pFriends.linkActive

            Rectangle {
                objectName: "viewRequest"
                visible: pFriends.viewRequest
                Layout.fillWidth: true
                implicitHeight: 52
                radius: 10
                color: Qt.rgba(1.0, 0.78, 0.34, 0.12)
                border.width: 1
                border.color: Theme.warning

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 8
                    spacing: 8

                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        color: Theme.text
                        text: qsTr("The DASMIN team asks to view this room")
                    }
                    Button {
                        objectName: "viewAllow"
                        highlighted: true
                        text: qsTr("Allow")
                        Accessible.name: qsTr("Allow team to view")
                        enabled: pFriends.has(pFriends.link, "answerViewRequest")
                        onClicked: pFriends.link.answerViewRequest(true)
                    }
                    Button {
                        objectName: "viewDecline"
                        flat: true
                        text: qsTr("Decline")
                        Accessible.name: qsTr("Decline team view")
                        enabled: pFriends.has(pFriends.link, "answerViewRequest")
                        onClicked: pFriends.link.answerViewRequest(false)
                    }
                }
            }

            Caption {
                objectName: "noFriends"
                visible: pFriends.friendCount === 0
                text: qsTr("No one here yet — send the invite link.")
            }

            Repeater {
                model: pFriends.friends
                delegate: FriendRow {
                    objectName: "friendRow_" + peer
                    link: pFriends.link
                    picture: pFriends.safePicture(modelData.avatar)
                }
            }
        }

        // 5. How friends play.
        Card {
            id: playCard
            objectName: "playCard"
            heading: qsTr("How friends play")

            Segmented {
                objectName: "playMode"
                availableWidth: playCard.width - 40
                options: pFriends.playModes.map((m) => pFriends.playModeNames[m])
                current: Math.max(0, pFriends.playModes.indexOf(pFriends.playMode))
                enabled: app.linkPlayMode !== undefined
                onPicked: (i) => app.linkPlayMode = pFriends.playModes[i]
            }
            Caption {
                objectName: "playCaption"
                text: pFriends.playMode === "pad"
                      ? qsTr("The friend's controller appears to the game as an Xbox 360 controller — full analog sticks and triggers, rumble goes back to the friend. Note: most games ignore every controller while their window is not active, so keep the game in front while a friend plays.")
                      : pFriends.playMode === "direct"
                        ? qsTr("Cloud-gaming style: a friend who picks the \"Direct\" keyboard layout on their page sends every key, mouse movement, click and wheel to the game 1:1 (keys only reach the window in front, so the game is kept in front while they play).")
                          + (pFriends.padSupported ? " " + qsTr("Friends on a gamepad or another layout still play through the virtual controller.") : "")
                        : pFriends.playMode === "kbm"
                          ? qsTr("The friend's controller buttons press the keys below and the right stick moves the mouse — only while the game is in front (otherwise their keys would land in whatever you are typing in).")
                          : qsTr("Friends can watch, chat and react; their buttons only show on the controller card.")
            }
            SettingRow {
                objectName: "keepFrontRow"
                visible: pFriends.keysMapper !== null && (pFriends.playMode === "direct" || pFriends.playMode === "pad")
                label: qsTr("Keep the game in front while a friend plays")
                description: qsTr("Most games ignore all input — even a controller — while another window is active. If the game drops behind and you haven't touched your keyboard or mouse for 3 s, KORVEL brings it back. Touch anything and it stops until you're idle again.")

                Switch {
                    objectName: "keepFront"
                    checked: pFriends.keysMapper !== null && pFriends.keysMapper.keepGameInFront === true
                    Accessible.name: qsTr("Keep the game in front")
                    onToggled: pFriends.keysMapper.keepGameInFront = checked
                }
            }
            Divider {}
            SettingRow {
                objectName: "sourceRow"
                label: qsTr("What friends see")
                description: app.linkCaptureSource === "screen"
                             ? qsTr("Game area of the screen: every frame at the display's rate, paced to 60 fps — smoothest. Anything you put over the game (Discord, browser) is sent too.")
                             : qsTr("Game window only: other windows over the game are never sent. On a 165 Hz display this path gives ~55 fps, which can look slightly uneven on a friend's 60 Hz screen.")

                Segmented {
                    objectName: "captureSource"
                    options: [qsTr("Game window only"), qsTr("Screen (smoother)")]
                    current: app.linkCaptureSource === "screen" ? 1 : 0
                    onPicked: (i) => app.linkCaptureSource = i === 1 ? "screen" : "window"
                }
            }
            SettingRow {
                objectName: "cardsRow"
                label: qsTr("Show my cards to friends")
                description: app.linkShareCards
                             ? qsTr("Friends see your cards (clock, facecam, pad…) and crosshair on the picture, like a recording does.")
                             : qsTr("Private: friends get the bare game. While Link is on, a recording, replay or live stream started at the same time shares this picture, so it has no cards either.")

                Switch {
                    objectName: "shareCards"
                    checked: app.linkShareCards === true
                    Accessible.name: qsTr("Show my cards to friends")
                    onToggled: app.linkShareCards = checked
                }
            }
            SettingRow {
                objectName: "fpsRow"
                label: qsTr("Frame rate to friends")
                description: app.linkFps >= 120
                             ? qsTr("120 fps: only worth it for friends on a 120 Hz or faster screen — about 1.5× the bandwidth. Needs the Screen source (the game window path tops out near 55 fps).")
                             : qsTr("60 fps matches most friends' screens. Independent of the recording frame rate.")

                Segmented {
                    objectName: "linkFps"
                    options: [qsTr("60 fps"), qsTr("120 fps")]
                    current: app.linkFps >= 120 ? 1 : 0
                    onPicked: (i) => app.linkFps = i === 1 ? 120 : 60
                }
            }
            Caption {
                objectName: "nextStart"
                visible: pFriends.linkActive
                color: Theme.textMuted
                text: qsTr("Takes effect the next time you start Link.")
            }
            SettingRow {
                objectName: "cursorRow"
                label: qsTr("Show my mouse pointer to friends")
                description: qsTr("Friends see the pointer over the game while Link is on (menus, strategy games). Recordings and screenshots made while Link is on include it too; without Link they never do.")

                Switch {
                    objectName: "showCursor"
                    checked: app.linkShowCursor === true
                    Accessible.name: qsTr("Show my mouse pointer to friends")
                    onToggled: app.linkShowCursor = checked
                }
            }
            GameSizeRow {
                objectName: "gameSizeRow"
            }
            SettingRow {
                objectName: "clipRow"
                visible: pFriends.keysMapper !== null && (pFriends.playMode === "direct" || pFriends.playMode === "kbm")
                label: qsTr("Keep the friend's mouse inside the game window")
                description: qsTr("The pointer can't wander onto another monitor or app while a friend plays. Released the moment you move your own mouse.")

                Switch {
                    objectName: "clipMouse"
                    checked: pFriends.keysMapper !== null && pFriends.keysMapper.clipMouse === true
                    Accessible.name: qsTr("Keep the friend's mouse inside the game window")
                    onToggled: pFriends.keysMapper.clipMouse = checked
                }
            }
            SettingRow {
                objectName: "scaleRow"
                visible: pFriends.keysMapper !== null && pFriends.playMode === "direct"
                label: qsTr("Mouse scale")
                description: qsTr("1.0 = the pointer moves exactly as far as the friend's mouse")

                RowLayout {
                    spacing: 10
                    Slider {
                        id: kbmScale
                        objectName: "kbmScale"
                        Layout.preferredWidth: 180
                        from: 0.25
                        to: 3
                        stepSize: 0.25
                        value: pFriends.keysMapper !== null ? pFriends.keysMapper.mouseScale : 1
                        Accessible.name: qsTr("Mouse scale")
                        onMoved: pFriends.keysMapper.mouseScale = value
                    }
                    Label {
                        objectName: "kbmScaleText"
                        Layout.preferredWidth: 60
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.textMuted
                        text: "×" + kbmScale.value.toFixed(2)
                    }
                }
            }
            Caption {
                objectName: "driverCaption"
                visible: pFriends.padSupported && !pFriends.padAvailable
                color: Theme.warning
                textFormat: Text.StyledText
                linkColor: Theme.accent
                text: qsTr("Virtual controller needs the free ViGEmBus driver (one-time install on this PC only — friends install nothing). Download the installer from ")
                      + "<a href=\"" + WebAddresses.padDriverAddress + "\">" + WebAddresses.padDriverAddress + "</a>"
                      + qsTr(", then restart KORVEL.")
                onLinkActivated: (url) => Qt.openUrlExternally(url)

                HoverHandler {
                    objectName: "driverHover"
                    cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
            Caption {
                objectName: "padCaption"
                visible: pFriends.padSupported && pFriends.padAvailable
                readonly property bool plugged: pFriends.pad !== null && pFriends.pad.plugged === true
                color: plugged ? Theme.success : Theme.textMuted
                text: !plugged ? qsTr("ViGEmBus found. The virtual controller is plugged in while Link is on.")
                      : pFriends.pad.injecting === true
                        ? qsTr("● Virtual controller plugged in — a friend is playing right now.")
                        : qsTr("● Virtual controller plugged in (Xbox 360). Friends' input goes straight to the game.")
            }
            Caption {
                objectName: "keysCaption"
                visible: pFriends.keysMapper !== null && pFriends.keysMapper.injecting === true
                color: Theme.success
                text: qsTr("● A friend is playing right now — their keys are going into the game.")
            }
        }

        // 6. The keys of the mapped mode.
        Card {
            id: keysCard
            objectName: "keysCard"
            heading: qsTr("Keyboard & mouse keys")
            visible: pFriends.keysMapper !== null && pFriends.playMode === "kbm"

            SettingRow {
                label: qsTr("Mouse speed")
                description: qsTr("How fast the right stick (or the friend's mouse) moves the pointer")

                RowLayout {
                    spacing: 10
                    Slider {
                        id: kbmSpeed
                        objectName: "kbmSpeed"
                        Layout.preferredWidth: 180
                        from: 300
                        to: 3000
                        stepSize: 100
                        value: pFriends.keysMapper !== null ? pFriends.keysMapper.mouseSpeed : 1200
                        Accessible.name: qsTr("Mouse speed")
                        onMoved: pFriends.keysMapper.mouseSpeed = Math.round(value)
                    }
                    Label {
                        objectName: "kbmSpeedText"
                        Layout.preferredWidth: 70
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.textMuted
                        text: Math.round(kbmSpeed.value) + " px/s"
                    }
                }
            }
            Divider {}
            Caption {
                text: qsTr("Keys — the default matches the \"Standard\" keyboard layout on the friend's page, so a friend playing on a keyboard gets the same keys in the game.")
            }
            // Three cells a row (a label of 84 px and a box of 156 px each,
            // 18 px apart); two where three do not fit the card, so that no
            // label or key name is cut.
            GridLayout {
                objectName: "keyTable"
                Layout.fillWidth: true
                columns: keysCard.width - 40 >= 3 * (84 + 8 + 156) + 2 * 18 ? 3 : 2
                columnSpacing: 18
                rowSpacing: 6

                Repeater {
                    model: pFriends.keysMapper !== null && pFriends.keysMapper.buttons ? pFriends.keysMapper.buttons : []
                    delegate: RowLayout {
                        id: keyCell
                        required property var modelData
                        spacing: 8

                        Label {
                            Layout.preferredWidth: 84
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.text
                            text: keyCell.modelData.label
                        }
                        ComboBox {
                            objectName: "key_" + keyCell.modelData.id
                            Layout.preferredWidth: 156
                            model: pFriends.keysMapper ? pFriends.keysMapper.keyNames : []
                            currentIndex: {
                                const names = pFriends.keysMapper ? pFriends.keysMapper.keyNames : []
                                const keys = pFriends.keysMapper ? pFriends.keysMapper.keys : null
                                const key = keys && keys[keyCell.modelData.id] !== undefined ? keys[keyCell.modelData.id] : ""
                                return Math.max(0, names.indexOf(key))
                            }
                            enabled: pFriends.has(pFriends.keysMapper, "setKey")
                            Accessible.name: qsTr("Key for %1").arg(keyCell.modelData.label)
                            onActivated: (i) => pFriends.keysMapper.setKey(keyCell.modelData.id, textAt(i))
                        }
                    }
                }
            }
            Button {
                objectName: "resetKeys"
                flat: true
                text: qsTr("Reset keys")
                Accessible.name: qsTr("Reset friend keys")
                enabled: pFriends.has(pFriends.keysMapper, "resetKeys")
                onClicked: pFriends.keysMapper.resetKeys()
            }
        }

        Item {
            implicitHeight: 12
        }
    }
}
