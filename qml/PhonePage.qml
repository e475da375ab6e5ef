// Settings page 8, Phone: the phone remote. Whether a phone lends its
// camera, the Deck server's switch with the firewall rule for phones at home
// and the relay for phones away, pairing a new phone with its QR code and
// six-digit code, and the list of paired phones.
//
// Everything shown is read from the Deck server (app.deck), its firewall
// checker (app.deckFirewall) and the phone sessions (app.phoneCam,
// app.phoneScreen); the page writes only the Deck's two switches and calls
// their invokables. Any of these objects may be missing: what is bound to a
// missing one is hidden or empty and nothing is called on it. The page keeps
// no state of its own.
//
// Phone and device names come from the phones and are always shown as
// plain text.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

ScrollView {
    id: pPhone
    objectName: "phonePage"

    property var win: null

    // True while this page is shown in a visible, not minimised window.
    // Followed through the window's signals: a window's `visible` and
    // `visibility` reach the new value only after they announce it, so the
    // page looks again once the event that showed, hid or minimised the
    // window is done.
    property bool live: false

    function updateLive() {
        live = win !== null && win.pageLive(8)
    }

    onWinChanged: updateLive()

    Connections {
        target: pPhone.win
        function onVisibleChanged() { pPhone.updateLive(); Qt.callLater(pPhone.updateLive) }
        function onVisibilityChanged() { pPhone.updateLive(); Qt.callLater(pPhone.updateLive) }
        function onPageChanged() { pPhone.updateLive() }
    }

    readonly property QtObject deck: app.deck || null
    readonly property QtObject firewall: app.deckFirewall || null
    readonly property QtObject cam: app.phoneCam || null
    readonly property QtObject scr: app.phoneScreen || null

    // The Deck's values, neutral while there is no Deck.
    readonly property bool deckOn: deck !== null && deck.enabled === true
    readonly property bool deckRunning: deck !== null && deck.running === true
    readonly property int port: deck !== null ? deck.port : 0
    readonly property string remoteState: deck !== null ? String(deck.remoteState) : "off"
    readonly property bool pairing: deck !== null && deck.pairing === true
    readonly property var devices: deck !== null && deck.devices ? deck.devices : []

    // A six-digit code split 3 + 3; anything else as it is.
    function spacedCode(code) {
        return /^[0-9]{6}$/.test(code) ? code.slice(0, 3) + " " + code.slice(3) : code
    }

    // The stored ISO time (UTC) in the PC's local time, 24-hour.
    function localTime(iso) {
        const text = String(iso)
        const zoned = /([zZ]|[+-][0-9]{2}:?[0-9]{2})$/.test(text)
        const when = new Date(zoned ? text : text + "Z")
        if (isNaN(when.getTime()))
            return text
        return Qt.formatDateTime(when, "d MMM yyyy hh:mm")
    }

    function deviceIcon(kind) {
        return ["iphone", "ipad", "android-phone", "android-tablet"].indexOf(kind) >= 0
               ? "res/icons/device-" + kind + ".svg" : "res/icons/phone.svg"
    }

    function deviceState(d) {
        if (d.connected === true && d.via === "relay")
            return qsTr("Connected · through the KORVEL server")
        if (d.connected === true)
            return qsTr("Connected · this network")
        if (d.lastSeen)
            return qsTr("Last seen %1").arg(localTime(d.lastSeen))
        return qsTr("Paired")
    }

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pPhone.availableWidth - 72
        spacing: 18

        // The phone-screen session.
        PhoneScreenCard {
            win: pPhone.win
            pageLive: pPhone.live
        }

        // Whether a phone lends its camera.
        Card {
            objectName: "phoneCamCard"
            heading: qsTr("Phone camera")
            visible: pPhone.scr !== null && pPhone.cam !== null

            Caption {
                objectName: "phoneCamCaption"
                text: pPhone.cam === null ? ""
                      : pPhone.cam.state === "live"
                        ? qsTr("Live · %1 — showing on the Facecam card or the Phone camera window.").arg(String(pPhone.cam.phone))
                        : qsTr("Off — the same phone can't share its screen and camera at once (iOS stops the camera when a game is in front). Use a second phone as the camera, or a webcam on this PC.")
            }
        }

        // The Deck server, the firewall rule and the relay.
        Card {
            objectName: "deckCard"
            heading: qsTr("KORVEL Deck")

            Caption {
                objectName: "deckCaption"
                text: qsTr("The KORVEL Deck app turns your phone into a button deck for KORVEL: record, screenshots, mic, cards, crosshair, Link and your games: it can start, close and resize them. A paired phone can also let friends use this PC's keyboard and mouse.")
            }

            SettingRow {
                objectName: "deckRow"
                label: qsTr("Allow KORVEL Deck on this network")
                description: pPhone.deck === null ? ""
                             : pPhone.deckRunning
                               ? qsTr("On · port %1 · %2 phone(s) connected").arg(pPhone.port).arg(pPhone.deck.connectedCount)
                               : pPhone.deckOn && pPhone.deck.error !== ""
                                 ? qsTr("Couldn't open port %1: %2").arg(pPhone.port).arg(pPhone.deck.error)
                                 : qsTr("Off · phones can't connect (port %1)").arg(pPhone.port)

                Switch {
                    objectName: "deckSwitch"
                    checked: pPhone.deckOn
                    enabled: pPhone.deck !== null
                    Accessible.name: qsTr("Allow KORVEL Deck on this network")
                    onToggled: pPhone.deck.enabled = checked
                }
            }

            // Whether phones at home reach the PC directly.
            RowLayout {
                id: fwRow
                objectName: "fwRow"
                visible: pPhone.deckOn && pPhone.firewall !== null
                Layout.fillWidth: true
                spacing: 10

                readonly property bool live: pPhone.live && visible
                readonly property string st: pPhone.firewall !== null ? String(pPhone.firewall.status) : "unknown"
                readonly property string why: pPhone.firewall !== null ? String(pPhone.firewall.reason) : ""
                readonly property bool busy: pPhone.firewall !== null && pPhone.firewall.busy === true
                readonly property string text: st === "allowed"
                                               ? (why === "firewall_off" ? qsTr("allowed (%1 is off on private networks)").arg(PlatformText.firewallNamed) : qsTr("allowed"))
                                               : st === "blocked"
                                                 ? (why === "block_rule" ? qsTr("blocked by %1 (a rule blocks KORVEL)").arg(PlatformText.firewallNamed)
                                                                             : qsTr("blocked by %1").arg(PlatformText.firewallNamed))
                                                 : st === "checking" ? qsTr("checking…") : qsTr("unknown")
                readonly property color colour: st === "allowed" ? Theme.success
                                                : st === "blocked" ? Theme.danger : Theme.textMuted
                readonly property string allowText: qsTr("Allow on home Wi-Fi (%1)").arg(PlatformText.firewallNamed)

                // Each time the row comes on screen.
                onLiveChanged: if (live && pPhone.firewall !== null) pPhone.firewall.refresh()

                Rectangle {
                    objectName: "fwDot"
                    implicitWidth: 10
                    implicitHeight: 10
                    radius: 5
                    color: fwRow.colour
                }
                Label {
                    objectName: "fwLabel"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: fwRow.colour
                    text: qsTr("Wi-Fi access: %1").arg(fwRow.text)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    objectName: "fwAllow"
                    visible: fwRow.st !== "allowed"
                    enabled: pPhone.firewall !== null && !fwRow.busy && fwRow.st !== "checking"
                    highlighted: fwRow.st === "blocked"
                    text: fwRow.busy ? qsTr("Waiting for %1…").arg(PlatformText.system) : fwRow.allowText
                    Accessible.name: fwRow.allowText
                    onClicked: pPhone.firewall.allow()
                }
            }
            Caption {
                objectName: "fwExplain"
                visible: fwRow.visible
                text: fwRow.st === "allowed"
                      ? qsTr("Phones on your home Wi-Fi connect straight to this PC.")
                      : fwRow.why === "block_rule"
                        ? PlatformText.firewallBlockRuleAdvice
                        : qsTr("Without it, phones at home go through the KORVEL server instead (slower, needs internet). The button asks %1 once (admin) to allow KORVEL on ports %2 and %3 on private networks only — never on public Wi-Fi. Moving or updating KORVEL to another folder needs it again.")
                          .arg(PlatformText.system).arg(pPhone.port).arg(pPhone.port + 1)
            }
            Caption {
                objectName: "fwMessage"
                visible: fwRow.visible && pPhone.firewall !== null && pPhone.firewall.message !== ""
                color: Theme.accentSoft
                text: pPhone.firewall !== null ? String(pPhone.firewall.message) : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: "Firewall message " + text
            }

            Divider {
                visible: pPhone.deckOn
            }

            // Phones away from home, through the relay.
            SettingRow {
                id: remoteRow
                objectName: "remoteRow"
                visible: pPhone.deckOn
                label: qsTr("Use from anywhere (through the KORVEL server)")
                description: qsTr("Phones on mobile data or another Wi-Fi reach this PC through the KORVEL server. Messages are signed, not encrypted: the KORVEL server passes them on and can read them.")

                readonly property string rs: pPhone.remoteState
                readonly property string reason: pPhone.deck !== null ? String(pPhone.deck.remoteReason) : ""
                readonly property string status: rs === "connected"
                                                 ? qsTr("Connected to %1").arg(pPhone.deck !== null ? String(pPhone.deck.remoteHost) : "")
                                                 : rs === "connecting"
                                                   ? (reason !== "" ? qsTr("Connecting… (%1)").arg(reason) : qsTr("Connecting…"))
                                                   : rs === "no_key" ? qsTr("No Link key on this PC")
                                                   : rs === "replaced" ? qsTr("Replaced by another KORVEL")
                                                   : qsTr("Off · phones work on this network only")
                readonly property color colour: rs === "connected" ? Theme.success
                                                : rs === "no_key" || rs === "replaced" ? Theme.danger : Theme.textMuted

                Switch {
                    objectName: "remoteSwitch"
                    checked: pPhone.deck !== null && pPhone.deck.remote === true
                    enabled: pPhone.deck !== null
                    Accessible.name: qsTr("Use from anywhere (through the KORVEL server)")
                    onToggled: pPhone.deck.remote = checked
                }
            }
            RowLayout {
                objectName: "remoteStatusRow"
                visible: remoteRow.visible && remoteRow.rs !== "off"
                Layout.fillWidth: true
                spacing: 10

                Rectangle {
                    objectName: "remoteDot"
                    implicitWidth: 10
                    implicitHeight: 10
                    radius: 5
                    color: remoteRow.colour
                }
                Label {
                    objectName: "remoteStatus"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: remoteRow.colour
                    text: remoteRow.status
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Remote status: %1").arg(remoteRow.status)
                }
                Button {
                    objectName: "remoteRetry"
                    visible: remoteRow.rs === "replaced"
                    flat: true
                    text: qsTr("Reconnect")
                    Accessible.name: qsTr("Reconnect to the KORVEL server")
                    onClicked: pPhone.deck.retryRemote()
                }
            }
            Caption {
                objectName: "noKeyCaption"
                visible: remoteRow.visible && remoteRow.rs === "no_key"
                text: qsTr("Using KORVEL Deck from anywhere needs the same Link key as Friends. Set it up there, then turn this switch off and on.")
            }
        }

        // Pairing a new phone: the idle face, or the open code.
        Card {
            id: pairCard
            objectName: "pairCard"
            heading: qsTr("Pair a phone")
            visible: pPhone.deckOn

            readonly property string code: pPhone.deck !== null ? String(pPhone.deck.pairingCode) : ""
            readonly property string testUri: pPhone.deck !== null && pPhone.deck.testPairingUri ? String(pPhone.deck.testPairingUri) : ""
            readonly property var addresses: pPhone.deck !== null && pPhone.deck.addresses ? pPhone.deck.addresses : []

            Caption {
                objectName: "pairHint"
                visible: !pPhone.pairing
                color: pPhone.deck !== null && pPhone.deck.pairingLocked === true ? Theme.danger : Theme.textMuted
                text: pPhone.deck !== null && pPhone.deck.pairingLocked === true
                      ? qsTr("Too many wrong codes — that code was cancelled. Press Pair a phone for a new one.")
                      : pPhone.remoteState === "connected"
                        ? qsTr("Open KORVEL Deck on the phone, then scan the code. After that it works at home and away.")
                        : qsTr("Open KORVEL Deck on the phone, then scan the code. The phone has to be on the same network as this PC.")
            }
            Button {
                objectName: "pairStart"
                visible: !pPhone.pairing
                highlighted: true
                text: qsTr("Pair a phone")
                Accessible.name: qsTr("Pair a phone")
                enabled: pPhone.deckRunning || pPhone.remoteState === "connected"
                onClicked: pPhone.deck.startPairing()
            }

            RowLayout {
                objectName: "pairOpen"
                visible: pPhone.pairing
                Layout.fillWidth: true
                spacing: 24

                Rectangle {
                    objectName: "qrBox"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 236
                    implicitHeight: 236
                    radius: 12
                    color: "white"

                    Image {
                        objectName: "pairQr"
                        anchors.centerIn: parent
                        width: 220
                        height: 220
                        source: pPhone.pairing ? String(pPhone.deck.pairingQr) : ""
                        sourceSize: Qt.size(220, 220)
                        smooth: false
                        mipmap: false
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 8

                    Label {
                        text: qsTr("Scan with KORVEL Deck, or type the code")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "pairCode"
                        text: pPhone.spacedCode(pairCard.code)
                        textFormat: Text.PlainText
                        font.pixelSize: 44
                        font.weight: Font.Black
                        font.letterSpacing: 4
                        color: Theme.accentSoft
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Pairing code %1").arg(pairCard.code)
                    }
                    Label {
                        objectName: "pairExpires"
                        text: qsTr("Expires in %1 · works once")
                              .arg(pPhone.win && pPhone.deck !== null ? pPhone.win.mmss(pPhone.deck.pairingSecondsLeft) : "")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.textMuted
                    }
                    Caption {
                        objectName: "pairAddresses"
                        text: qsTr("This PC: %1 · port %2")
                              .arg(pairCard.addresses.length > 0 ? pairCard.addresses.join(", ") : qsTr("no network"))
                              .arg(pPhone.port)
                    }
                    Caption {
                        objectName: "pairRoute"
                        text: pPhone.deck !== null && pPhone.deck.pairingRemote === true
                              ? qsTr("Scan works from anywhere. Typing the code works on this network only.")
                              : qsTr("Works on this network only.")
                    }
                    // The pairing link for accessibility clients, with the
                    // test hook only.
                    Loader {
                        objectName: "pairTestLink"
                        active: pairCard.testUri !== ""
                        sourceComponent: Component {
                            Item {
                                implicitWidth: 1
                                implicitHeight: 1
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "Test pairing link " + pairCard.testUri
                            }
                        }
                    }
                    Button {
                        objectName: "pairCancel"
                        flat: true
                        text: qsTr("Cancel")
                        Accessible.name: qsTr("Cancel pairing")
                        onClicked: pPhone.deck.stopPairing()
                    }
                }
            }
        }

        // The paired phones and tablets.
        Card {
            objectName: "devicesCard"
            heading: qsTr("Paired phones")
            visible: pPhone.deck !== null

            Caption {
                objectName: "noDevices"
                visible: pPhone.deck !== null && pPhone.devices.length === 0
                text: qsTr("No phones yet.")
            }

            Repeater {
                model: pPhone.devices
                delegate: Rectangle {
                    id: deviceRow
                    required property var modelData
                    readonly property bool connected: modelData.connected === true
                    readonly property string name: modelData.name !== undefined ? String(modelData.name) : ""
                    objectName: "deviceRow_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 60
                    radius: 12
                    color: Theme.surfaceRaised
                    border.width: 1
                    border.color: connected ? Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.45) : Theme.border

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 8
                        spacing: 12

                        Item {
                            objectName: "deviceIcon"
                            implicitWidth: 26
                            implicitHeight: 26
                            Accessible.ignored: true

                            Image {
                                id: deviceImage
                                anchors.fill: parent
                                source: pPhone.deviceIcon(deviceRow.modelData.kind)
                                sourceSize: Qt.size(26, 26)
                                visible: false
                            }
                            ColorOverlay {
                                anchors.fill: parent
                                source: deviceImage
                                color: deviceRow.connected ? Theme.success : Theme.textMuted
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            Label {
                                objectName: "deviceName"
                                Layout.fillWidth: true
                                text: deviceRow.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Label {
                                objectName: "deviceState"
                                Layout.fillWidth: true
                                text: pPhone.deviceState(deviceRow.modelData)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: deviceRow.connected ? Theme.success : Theme.textMuted
                            }
                        }
                        Button {
                            objectName: "deviceRemove"
                            flat: true
                            text: qsTr("Remove")
                            Accessible.name: qsTr("Remove %1").arg(deviceRow.name)
                            onClicked: pPhone.deck.removeDevice(String(deviceRow.modelData.id))
                        }
                    }
                }
            }

            Caption {
                objectName: "removeCaption"
                visible: pPhone.deck !== null && pPhone.devices.length > 0
                text: qsTr("Remove = that phone is disconnected now and has to scan a new code.")
            }
        }

        Item {
            implicitHeight: 12
        }
    }
}
