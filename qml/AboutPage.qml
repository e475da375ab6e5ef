// Settings page 10, About: the version and platform, the web site, the log
// folder and the diagnostics report, the user's own Link host key (kept in
// the credential store by the controller), Discord presence with its
// application id, credits and licences, and what data leaves the PC.
// Everything but opening the web site goes through the controller.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pAbout
    objectName: "aboutPage"

    property var win: null

    // The product's web address (the web-site button's text and what it
    // opens), the Link service's address, Discord's host name and the
    // maker credit.
    readonly property string webAddress: WebAddresses.webAddress
    readonly property string linkServiceAddress: WebAddresses.linkServiceAddress
    readonly property string discordHost: "discord.com"
    readonly property string makerCredit: qsTr("made by the KORVEL team")

    // What the program links and ships with its licence, in the order the
    // credits list them. A component joins this list when the program
    // starts to link it.
    readonly property var components: [
        "Qt 6 (LGPL-3.0)",
        "FFmpeg from Debian (GPL build with x264)",
        "SDL3 (zlib)",
        "PulseAudio client library (LGPL-2.1)",
        "GLib (LGPL-2.1)",
        "Xlib and the X extension libraries (MIT)",
        "GStreamer and libnice (LGPL-2.1)",
        "qrcodegen (MIT)",
        "Opus (BSD-3-Clause)",
        "ONNX Runtime (MIT)",
        "MediaPipe selfie segmentation, face detection and face mesh models (Apache-2.0)",
        "Twemoji graphics (CC-BY 4.0)",
    ]

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pAbout.availableWidth - 72
        spacing: 18

        Card {
            objectName: "versionCard"
            heading: qsTr("KORVEL %1").arg(app.version)

            RowLayout {
                Layout.fillWidth: true
                spacing: 16

                Image {
                    objectName: "aboutLogo"
                    source: "res/korvel.svg"
                    sourceSize: Qt.size(128, 128)
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Label {
                        objectName: "tagLine"
                        text: qsTr("Overlay, clips, Link and live streaming for PC games") + " — " + pAbout.makerCredit
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 15
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    Caption {
                        objectName: "versionLine"
                        text: qsTr("Version %1 · %2 · the same ideas as DASMIN, built for games that run on this PC.")
                              .arg(app.version).arg(app.platformName)
                    }
                }
            }
            Row {
                spacing: 8

                Button {
                    objectName: "webButton"
                    text: pAbout.webAddress
                    highlighted: true
                    Accessible.name: qsTr("Open") + " " + pAbout.webAddress
                    onClicked: Qt.openUrlExternally("https://" + pAbout.webAddress)
                }
                Button {
                    objectName: "openLogFolder"
                    text: qsTr("Open log folder")
                    flat: true
                    Accessible.name: qsTr("Open log folder")
                    onClicked: app.openLogFolder()
                }
                Button {
                    objectName: "copyDiagnostics"
                    text: qsTr("Copy diagnostics")
                    flat: true
                    Accessible.name: qsTr("Copy diagnostics")
                    onClicked: app.copyDiagnostics()
                }
            }
            Caption {
                objectName: "diagnosticsCaption"
                text: qsTr("Diagnostics = version, %1, what's attached, capture/Link/Go Live state and the last 80 log lines. No keys or tokens are ever written to the log. Log folder: %2")
                      .arg(PlatformText.systemName).arg(app.logFolder)
            }
        }

        // Shown only while the controller can keep a key, so that nothing
        // on the page pretends to store one.
        Card {
            id: linkKeyCard
            objectName: "linkKeyCard"
            heading: qsTr("KORVEL Link key")
            visible: typeof app.saveLinkKey === "function"

            // The result of the last Save or Remove of this run.
            property string msg: ""
            readonly property string src: app.linkKeySource || ""
            readonly property bool ownKey: src.indexOf("Credential Manager (KORVEL)") >= 0

            function saveKey() {
                const error = app.saveLinkKey(linkKeyField.text)
                if (error === "") {
                    msg = qsTr("Saved.")
                    linkKeyField.text = ""
                } else {
                    msg = error
                }
            }

            function removeKey() {
                msg = app.removeLinkKey() ? qsTr("Removed.")
                                          : qsTr("Couldn't remove it from %1.").arg(PlatformText.credentialStore)
            }

            SettingRow {
                objectName: "keyStatusRow"
                label: linkKeyCard.src === "" ? qsTr("No Link key on this PC")
                       : linkKeyCard.src.indexOf("beta") >= 0 ? qsTr("Using the built-in beta key")
                       : qsTr("Your own key is set")
                description: linkKeyCard.src === ""
                             ? qsTr("KORVEL Link (friends in a browser) and pairing KORVEL Deck away from home need a key. Paste the key you were given below.")
                             : linkKeyCard.src.indexOf("beta") >= 0
                               ? qsTr("Link works with limited rooms. Paste your own key below to lift that.")
                               : linkKeyCard.src === ".secret"
                                 ? qsTr("Read from a .secret file next to KORVEL, which comes first. A key saved here is used when that file is gone.")
                                 : linkKeyCard.src === "env"
                                   ? qsTr("Read from the DASMIN_LINK_HOST_KEY environment variable, which comes first.")
                                   : qsTr("Kept in %1 (%2). It is never shown or written to the log.").arg(PlatformText.credentialStore).arg(linkKeyCard.src)

                Rectangle {
                    objectName: "keyDot"
                    implicitWidth: 12
                    implicitHeight: 12
                    radius: 6
                    color: linkKeyCard.src === "" ? Theme.danger
                           : linkKeyCard.src.indexOf("beta") >= 0 ? Theme.warning : Theme.success
                }
            }
            SettingRow {
                objectName: "keyRow"
                label: qsTr("Set your Link key")
                description: linkKeyCard.msg !== ""
                             ? linkKeyCard.msg
                             : qsTr("Saved in %1 as \"KORVEL/link/host-key\". Takes effect at the next Start Link; the phone relay reconnects right away.").arg(PlatformText.credentialStore)

                Row {
                    spacing: 8

                    TextField {
                        id: linkKeyField
                        objectName: "linkKeyField"
                        implicitWidth: 260
                        echoMode: TextInput.Password
                        placeholderText: linkKeyCard.ownKey ? qsTr("•••••• saved · paste to replace") : qsTr("Paste the key")
                        Accessible.name: qsTr("Link key")
                        // Also while Save is disabled: a blank key gets its
                        // message.
                        onAccepted: linkKeyCard.saveKey()
                    }
                    Button {
                        id: saveKeyBtn
                        objectName: "saveKeyBtn"
                        text: qsTr("Save")
                        highlighted: true
                        enabled: linkKeyField.text.trim() !== ""
                        Accessible.name: qsTr("Save Link key")
                        onClicked: linkKeyCard.saveKey()
                    }
                    Button {
                        objectName: "removeKeyBtn"
                        text: qsTr("Remove")
                        flat: true
                        visible: linkKeyCard.ownKey
                        Accessible.name: qsTr("Remove Link key")
                        onClicked: linkKeyCard.removeKey()
                    }
                }
            }
        }

        Card {
            objectName: "discordCard"
            heading: qsTr("Discord presence")

            SettingRow {
                objectName: "discordRow"
                label: qsTr("Show what I'm playing on Discord")
                description: app.discordAppId === ""
                             ? qsTr("Needs a Discord application id first (below). Your Discord profile then shows \"Playing KORVEL\" with the game, like a regular game.")
                             : app.discordEnabled
                               ? qsTr("On: \"Playing KORVEL · <game>\" while a game is attached, with Recording / Live / friends watching. Talks only to the Discord app on this PC.")
                               : qsTr("Off.")

                Switch {
                    objectName: "discordSwitch"
                    enabled: app.discordAppId !== ""
                    checked: app.discordEnabled
                    Accessible.name: qsTr("Show what I'm playing on Discord")
                    onToggled: app.discordEnabled = checked
                }
            }
            SettingRow {
                label: qsTr("Also show the game's name")

                Switch {
                    objectName: "discordShowGame"
                    checked: app.discordShowGame
                    Accessible.name: qsTr("Also show the game's name")
                    onToggled: app.discordShowGame = checked
                }
            }
            SettingRow {
                objectName: "discordIdRow"
                label: qsTr("Discord application id")
                description: pAbout.discordHost + qsTr("/developers › New Application \"KORVEL\" › General Information › Application ID. Under Rich Presence › Art Assets add an image named \"korvel\". The id is not a secret.")

                TextField {
                    objectName: "discordAppId"
                    implicitWidth: 240
                    text: app.discordAppId
                    placeholderText: "123456789012345678"
                    inputMethodHints: Qt.ImhDigitsOnly
                    Accessible.name: qsTr("Discord application id")
                    onEditingFinished: app.discordAppId = text
                }
            }
        }

        Card {
            objectName: "creditsCard"
            heading: qsTr("Credits and licences")

            Caption {
                objectName: "creditsCaption"
                text: qsTr("Parts written by the DASMIN team and brought over: overlay cards, status bar, recorder, Go Live, Link, live chat, mic DSP, facecam, Discord presence.")
                      + " " + qsTr("None of the AGPL-licensed code of any open-source remote-play project is used.")
            }
            Caption {
                objectName: "licenceCaption"
                text: pAbout.components.join(" · ") + "."
            }
        }

        Card {
            objectName: "privacyCard"
            heading: qsTr("Privacy")

            Caption {
                objectName: "privacyCaption"
                text: qsTr("KORVEL has no telemetry and no accounts. What leaves this PC, and only when you turn it on: Link rooms and signaling go through")
                      + " " + pAbout.linkServiceAddress + " "
                      + qsTr("(the server passes signaling, voice and Stage video on and stores nothing); Go Live sends video to the platforms you add, with stream keys kept in %1; Discord presence talks to the Discord app on this PC; YouTube/Twitch live chat is fetched from their APIs with the channel you enter. Recordings, replays and screenshots stay in the folder you chose.").arg(PlatformText.credentialStore)
            }
        }

        Item {
            implicitHeight: 12
        }
    }
}
