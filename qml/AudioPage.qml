// Settings page 2, Audio: the one audio input of the program (`app.mic`),
// checked and set up in five cards: a live preview of the microphone card, a
// ten-second mic check that records through the current source, volume and
// noise gate and plays the take back, the direction of the game's sound with
// the output device's channel layout, the choice of source, and the level.
// The page keeps no state of its own: every control shows a property of the
// microphone, the sound radar or the sound card on the game and writes it
// back at once. A component that is not there (null) shows no card bound to
// it and is never called.
//
// Names of other programs, device descriptions and the phone's name come
// from outside the program and are always shown as plain text.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes

ScrollView {
    id: pAudio
    objectName: "audioPage"

    property var win: null

    // The previews, the output refresh and the sources they need run only
    // while this page is shown in a visible, not minimised window.
    // Followed through the window's signals: a window's `visible` and
    // `visibility` reach the new value only after they announce it, so the
    // page looks again once the event that showed, hid or minimised the
    // window is done.
    property bool live: false

    function updateLive() {
        live = win !== null && win.pageLive(2)
    }

    onWinChanged: updateLive()

    Connections {
        target: pAudio.win
        function onVisibleChanged() { pAudio.updateLive(); Qt.callLater(pAudio.updateLive) }
        function onVisibilityChanged() { pAudio.updateLive(); Qt.callLater(pAudio.updateLive) }
        function onPageChanged() { pAudio.updateLive() }
    }
    readonly property QtObject mic: app.mic || null
    readonly property QtObject radar: app.soundRadar || null
    readonly property QtObject phone: app.phoneCam || null
    readonly property QtObject soundCard: win && win.soundCard ? win.soundCard : null
    readonly property int source: mic ? mic.source : 0

    // The result line's warning colour, this card's own amber.
    readonly property color amber: "#ffb454"

    // The preview's note: muted first, then the input's error, then whether
    // the card hears anything.
    function previewNote(muted, error, heard) {
        if (muted)
            return qsTr("Muted")
        if (error !== "")
            return error
        if (heard)
            return qsTr("Listening — talk or play something")
        return qsTr("Starting…")
    }

    // Whole seconds left of the ten-second take at `progress` (0..1).
    function secondsLeft(progress) {
        return Math.max(0, Math.ceil(10 * (1 - progress)))
    }

    function testTitle(st, progress) {
        if (st === 1)
            return qsTr("Recording… %1 s left").arg(secondsLeft(progress))
        if (st === 2)
            return qsTr("Playing back…")
        return qsTr("Hear yourself")
    }

    function testDescription(st) {
        if (st === 1)
            return qsTr("Talk normally, or play something in the app you picked.")
        if (st === 2)
            return qsTr("This is how you sound in recordings, with your volume and noise gate.")
        return qsTr("Records 10 seconds with your volume and noise gate, then plays it back on your speakers. Nothing is saved.")
    }

    // The last take's line; the bounds are strict, so exactly -60 dB and
    // exactly -1 dB read as plain.
    // One decimal; a peak just under full scale reads 0.0, not -0.0.
    function peakText(peakDb) {
        const t = peakDb.toFixed(1)
        return t === "-0.0" ? "0.0" : t
    }

    function resultText(peakDb) {
        if (peakDb < -60)
            return qsTr("Last test was almost silent — check the source and the volume.")
        if (peakDb > -1)
            return qsTr("Last test peak: %1 dB — very loud, try lowering the volume.").arg(peakText(peakDb))
        return qsTr("Last test peak: %1 dB").arg(peakText(peakDb))
    }

    function resultColor(peakDb) {
        return peakDb < -60 || peakDb > -1 ? amber : Theme.textMuted
    }

    function channelText(c) {
        if (c >= 8)
            return qsTr("7.1 surround — the card can show front and back (360°).")
        if (c >= 6)
            return qsTr("5.1 surround — the card can show front and back (360°).")
        if (c >= 1)
            return qsTr("%1 channels — left and right only. For 360°: Sound settings › this device › Properties › Speaker setup / Configure → 7.1, or turn on the device's virtual 7.1 surround (Creative, SteelSeries, Razer…).").arg(c)
        return qsTr("Couldn't read the format.")
    }

    function radarStatus(attached, surround) {
        if (!attached)
            return qsTr("Attach to a game to see it move.")
        if (surround)
            return qsTr("360°: your speakers are set to surround, so front and back are shown.")
        return qsTr("L / R: with stereo headphones or speakers, %1 mixes the game down to left and right before KORVEL hears it, so front and back look the same. Set your speakers to 5.1 or 7.1 in %2 for a full circle.").arg(PlatformText.soundMixer).arg(PlatformText.soundSettings)
    }

    function phoneDescription(cam) {
        if (!cam)
            return ""
        if (cam.state === "live" && cam.mic)
            return qsTr("Your voice from %1, sent with the Phone camera picture.").arg(cam.phone)
        if (cam.state === "live")
            return qsTr("%1 is sending without the mic — turn Mic on in KORVEL Deck.").arg(cam.phone)
        return qsTr("Start Phone camera in KORVEL Deck (with Send the phone mic on). Until then this source is silent.")
    }

    function volumeText(v) {
        return (v > 0 ? "+" : "") + v.toFixed(1) + " dB"
    }

    // Whole decibels, halves away from zero (-50.5 gives -51, where
    // Math.round alone would give -50).
    function thresholdText(v) {
        const whole = Math.sign(v) * Math.round(Math.abs(v))
        return (whole === 0 ? 0 : whole) + " dB"
    }

    function pickSource(i) {
        if (!mic)
            return
        // The list is current before the App row shows.
        if (i === 1)
            mic.refreshApps()
        mic.source = i
    }

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pAudio.availableWidth - 72
        spacing: 18

        // --- Preview ---------------------------------------------------
        Card {
            objectName: "previewCard"
            heading: qsTr("Preview")

            PreviewStage {
                id: micStage
                objectName: "micStage"
                implicitHeight: 220
                live: micPreview.live
                note: pAudio.mic ? pAudio.previewNote(pAudio.mic.muted === true, pAudio.mic.error || "",
                                                      micPreview.live)
                                 : ""

                MicCard {
                    id: micPreview
                    objectName: "micPreview"
                    anchors.centerIn: parent
                    visible: !!app.micMeter
                    active: pAudio.live && !!app.micMeter
                    overlayOpacity: 1
                    scale: Math.min(1.6, 0.85 * parent.width / 320, parent.height / 110)
                }
            }
            Caption {
                text: qsTr("The microphone (or app sound) is on while this page is open, so you can check the level.")
            }
        }

        // --- Mic check -------------------------------------------------
        Card {
            objectName: "micCheckCard"
            heading: qsTr("Mic check")
            visible: pAudio.mic !== null

            RowLayout {
                Layout.fillWidth: true
                spacing: 18

                Item {
                    id: micTestBtn
                    objectName: "micTestBtn"
                    readonly property int st: pAudio.mic ? pAudio.mic.testState : 0
                    readonly property real progress: pAudio.mic ? pAudio.mic.testProgress : 0

                    function press() {
                        if (!pAudio.mic)
                            return
                        if (st === 0)
                            pAudio.mic.startTest()
                        else
                            pAudio.mic.stopTest()
                    }

                    implicitWidth: 76
                    implicitHeight: 76
                    Layout.preferredWidth: 76
                    Layout.preferredHeight: 76
                    Layout.alignment: Qt.AlignVCenter

                    Accessible.role: Accessible.Button
                    Accessible.name: st === 0 ? qsTr("Record 10-second mic test") : qsTr("Stop mic test")
                    Accessible.onPressAction: press()

                    Rectangle {
                        id: testDisc
                        objectName: "testDisc"
                        anchors.fill: parent
                        anchors.margins: 6
                        radius: width / 2
                        color: testMouse.pressed ? Theme.accentPressed
                             : micTestBtn.st === 0 ? Theme.accent
                             : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                        Behavior on color { ColorAnimation { duration: Theme.durFast } }

                        Rectangle {
                            objectName: "testSymbol"
                            anchors.centerIn: parent
                            width: micTestBtn.st === 0 ? 22 : 18
                            height: width
                            radius: micTestBtn.st === 0 ? 11 : 4
                            color: micTestBtn.st === 0 ? Theme.accentText : Theme.accent
                        }
                    }

                    // The track and the progress of the take or its playback,
                    // clockwise from twelve o'clock; smoothed by multisampling
                    // on the default renderer.
                    Shape {
                        objectName: "testRing"
                        anchors.fill: parent
                        visible: micTestBtn.st !== 0
                        layer.enabled: visible
                        layer.samples: 4

                        ShapePath {
                            fillColor: "transparent"
                            strokeColor: Qt.rgba(1, 1, 1, 0.12)
                            strokeWidth: 4
                            PathAngleArc {
                                centerX: 38
                                centerY: 38
                                radiusX: 36
                                radiusY: 36
                                startAngle: 0
                                sweepAngle: 360
                            }
                        }
                        ShapePath {
                            fillColor: "transparent"
                            strokeColor: Theme.accent
                            strokeWidth: 4
                            capStyle: ShapePath.RoundCap
                            PathAngleArc {
                                centerX: 38
                                centerY: 38
                                radiusX: 36
                                radiusY: 36
                                startAngle: -90
                                sweepAngle: 360 * Math.max(0, Math.min(1, micTestBtn.progress))
                            }
                        }
                    }

                    MouseArea {
                        id: testMouse
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: micTestBtn.press()
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 3

                    Label {
                        objectName: "testTitle"
                        text: pAudio.testTitle(micTestBtn.st, micTestBtn.progress)
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "testDescription"
                        text: pAudio.testDescription(micTestBtn.st)
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        color: Theme.textMuted
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "testResult"
                        readonly property real peak: pAudio.mic ? pAudio.mic.testPeakDb : -120
                        visible: !!pAudio.mic && pAudio.mic.hasTest === true && micTestBtn.st === 0
                        text: pAudio.resultText(peak)
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: pAudio.resultColor(peak)
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "testMuteLine"
                        visible: !!pAudio.mic && pAudio.mic.muted === true && micTestBtn.st === 0
                        text: qsTr("The mic is muted for the game and recordings; this test still lets you hear it.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.textMuted
                        Layout.fillWidth: true
                    }
                }

                Button {
                    objectName: "playAgain"
                    flat: true
                    text: qsTr("Play again")
                    enabled: !!pAudio.mic && pAudio.mic.hasTest === true && micTestBtn.st === 0
                    Accessible.name: qsTr("Play mic test again")
                    onClicked: pAudio.mic.playTest()
                }
            }
        }

        // --- Game sound direction --------------------------------------
        Card {
            objectName: "radarCard"
            heading: qsTr("Game sound direction")
            visible: pAudio.radar !== null

            RowLayout {
                Layout.fillWidth: true
                spacing: 20

                PreviewStage {
                    objectName: "radarStage"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 280
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: 300
                    live: !!pAudio.radar && pAudio.radar.listening === true

                    SoundRadarCard {
                        objectName: "radarPreview"
                        anchors.centerIn: parent
                        active: pAudio.live && app.attached === true && !!pAudio.radar
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 10

                    Label {
                        text: qsTr("Shows where the game's sounds come from and how loud they are. Brighter and longer = louder; the rim flashes on sudden loud sounds. It only listens to the game, not Discord or music.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        color: Theme.text
                        Layout.fillWidth: true
                    }

                    Rectangle {
                        id: outputBox
                        objectName: "outputBox"
                        readonly property int channels: pAudio.radar ? pAudio.radar.outputChannels : 0
                        readonly property bool surround: channels >= 6

                        Layout.fillWidth: true
                        implicitHeight: outputLines.implicitHeight + 16
                        radius: 10
                        color: Qt.rgba(1, 1, 1, 0.04)
                        border.width: 1
                        border.color: surround ? Theme.accent : Theme.border

                        // Re-reads the default output at once when the page
                        // shows, then every 3 s while it stays shown.
                        Timer {
                            objectName: "outputRefresh"
                            interval: 3000
                            repeat: true
                            triggeredOnStart: true
                            running: pAudio.live && pAudio.radar !== null
                            onTriggered: pAudio.radar.refreshOutput()
                        }

                        ColumnLayout {
                            id: outputLines
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.margins: 10
                            spacing: 2

                            Label {
                                objectName: "outputName"
                                text: qsTr("%1: %2").arg(PlatformText.outputDevice).arg(pAudio.radar && pAudio.radar.outputName !== ""
                                                                         ? pAudio.radar.outputName : qsTr("unknown"))
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.text
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "outputChannels"
                                text: pAudio.channelText(outputBox.channels)
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 12
                                color: outputBox.surround ? Theme.accent : Theme.textMuted
                                Layout.fillWidth: true
                            }
                        }
                    }

                    Label {
                        objectName: "radarStatus"
                        text: pAudio.radarStatus(app.attached === true, !!pAudio.radar && pAudio.radar.surround === true)
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.textMuted
                        Layout.fillWidth: true
                    }

                    Switch {
                        objectName: "soundOnGame"
                        text: qsTr("Show on the game")
                        enabled: pAudio.soundCard !== null
                        checked: pAudio.soundCard !== null && pAudio.soundCard.on === true
                        Accessible.name: qsTr("Show sound direction on the game")
                        onToggled: if (pAudio.soundCard) pAudio.soundCard.setOn(checked)
                    }
                }
            }
        }

        // --- Source ----------------------------------------------------
        Card {
            objectName: "sourceCard"
            heading: qsTr("Source")
            visible: pAudio.mic !== null

            Caption {
                text: qsTr("Feeds the Mic spectrum card and recordings. It turns on only while that card is shown, while recording, or while this page is open.")
            }

            Segmented {
                objectName: "sourcePicker"
                options: pAudio.phone ? [qsTr("Microphone"), qsTr("Sound from an app"), qsTr("Phone mic")]
                                      : [qsTr("Microphone"), qsTr("Sound from an app")]
                current: pAudio.source
                onPicked: index => pAudio.pickSource(index)
            }

            SettingRow {
                objectName: "micRow"
                label: qsTr("Microphone")
                visible: pAudio.source === 0

                ComboBox {
                    id: micBox
                    objectName: "micBox"
                    width: 320
                    model: pAudio.mic ? pAudio.mic.devices : []
                    textRole: "name"
                    valueRole: "id"

                    // The stored microphone, or the system's default (the first
                    // entry) when it is not present; the stored id is kept.
                    function sync() {
                        const list = pAudio.mic ? pAudio.mic.devices : []
                        const want = pAudio.mic ? pAudio.mic.device : ""
                        let at = 0
                        for (let i = 0; i < list.length; ++i) {
                            if (list[i].id === want) {
                                at = i
                                break
                            }
                        }
                        currentIndex = list.length > 0 ? at : -1
                    }

                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        width: micBox.width
                        highlighted: micBox.highlightedIndex === index
                        contentItem: Label {
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.text
                            verticalAlignment: Text.AlignVCenter
                        }
                    }

                    onModelChanged: sync()
                    Component.onCompleted: sync()
                    onActivated: index => pAudio.mic.device = valueAt(index)

                    Connections {
                        target: pAudio.mic
                        function onDevicesChanged() { micBox.sync() }
                        function onDeviceChanged() { micBox.sync() }
                    }
                }
            }

            SettingRow {
                objectName: "phoneRow"
                label: qsTr("Phone mic")
                description: pAudio.phoneDescription(pAudio.phone)
                visible: pAudio.source === 2
            }

            SettingRow {
                objectName: "appRow"
                label: qsTr("App")
                description: qsTr("Play something in the app first, then refresh.")
                visible: pAudio.source === 1

                Row {
                    spacing: 6

                    Image {
                        objectName: "appIcon"
                        readonly property var entry: appBox.currentIndex >= 0 && appBox.currentIndex < appBox.count
                                                     ? appBox.model[appBox.currentIndex] : null
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        sourceSize: Qt.size(48, 48)
                        source: entry && entry.pid > 0 ? "image://appicon/pid/" + entry.pid : ""
                        visible: status === Image.Ready && source != ""
                    }

                    ComboBox {
                        id: appBox
                        objectName: "appBox"
                        width: 260
                        model: pAudio.mic ? pAudio.mic.apps : []
                        textRole: "exe"
                        valueRole: "exe"
                        displayText: currentIndex < 0 ? qsTr("Choose an app") : currentText

                        // The stored application, or none.
                        function sync() {
                            const list = pAudio.mic ? pAudio.mic.apps : []
                            const want = (pAudio.mic ? pAudio.mic.app : "").toLowerCase()
                            let at = -1
                            for (let i = 0; i < list.length && want !== ""; ++i) {
                                if (String(list[i].exe).toLowerCase() === want) {
                                    at = i
                                    break
                                }
                            }
                            currentIndex = at
                        }

                        delegate: ItemDelegate {
                            required property var modelData
                            required property int index
                            width: appBox.width
                            highlighted: appBox.highlightedIndex === index
                            contentItem: Row {
                                spacing: 10
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 22
                                    height: 22
                                    sourceSize: Qt.size(44, 44)
                                    source: modelData.pid > 0 ? "image://appicon/pid/" + modelData.pid : ""
                                }
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 32
                                    text: modelData.exe
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Theme.text
                                }
                            }
                        }

                        onModelChanged: sync()
                        Component.onCompleted: {
                            if (pAudio.mic)
                                pAudio.mic.refreshApps()
                            sync()
                        }
                        onActivated: index => pAudio.mic.app = valueAt(index)

                        Connections {
                            target: pAudio.mic
                            function onAppsChanged() { appBox.sync() }
                            function onAppChanged() { appBox.sync() }
                        }
                    }

                    Button {
                        objectName: "refreshApps"
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        text: qsTr("Refresh")
                        onClicked: pAudio.mic.refreshApps()
                    }
                }
            }

            Label {
                objectName: "sourceError"
                visible: text !== ""
                text: pAudio.mic ? pAudio.mic.error || "" : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.danger
                Layout.fillWidth: true
            }
        }

        // --- Level -----------------------------------------------------
        Card {
            objectName: "levelCard"
            heading: qsTr("Level")
            visible: pAudio.mic !== null

            SettingRow {
                objectName: "volumeRow"
                label: qsTr("Volume")
                description: qsTr("Boost a quiet mic or turn a loud one down. A limiter stops it from clipping.")

                ValueSlider {
                    objectName: "volumeSlider"
                    from: -12
                    to: 24
                    stepSize: 0.5
                    value: pAudio.mic ? pAudio.mic.gainDb : 0
                    valueText: pAudio.volumeText(value)
                    onMoved: v => pAudio.mic.gainDb = v
                }
            }

            Divider {
                objectName: "gateDivider"
                visible: pAudio.source === 0
            }

            SettingRow {
                objectName: "gateRow"
                label: qsTr("Noise gate")
                description: qsTr("Silences the mic when you're not talking (keyboard, fans).")
                visible: pAudio.source === 0

                Switch {
                    objectName: "gateSwitch"
                    checked: !!pAudio.mic && pAudio.mic.gateEnabled === true
                    onToggled: pAudio.mic.gateEnabled = checked
                }
            }

            SettingRow {
                objectName: "thresholdRow"
                label: qsTr("Gate threshold")
                description: qsTr("Sounds quieter than this are cut.")
                visible: pAudio.source === 0 && !!pAudio.mic && pAudio.mic.gateEnabled === true

                ValueSlider {
                    objectName: "thresholdSlider"
                    from: -80
                    to: -20
                    stepSize: 0.5
                    value: pAudio.mic ? pAudio.mic.gateThresholdDb : -50
                    valueText: pAudio.thresholdText(value)
                    onMoved: v => pAudio.mic.gateThresholdDb = v
                }
            }

            Divider {}

            SettingRow {
                objectName: "muteRow"
                label: pAudio.source === 0 ? qsTr("Mute microphone") : qsTr("Mute")
                description: qsTr("Also on the status bar on the game.")

                Switch {
                    objectName: "muteSwitch"
                    checked: !!pAudio.mic && pAudio.mic.muted === true
                    onToggled: pAudio.mic.muted = checked
                }
            }
        }

        Item {
            Layout.preferredHeight: 12
        }
    }
}
