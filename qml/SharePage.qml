// Settings page 1, Share & record: the record and screenshot tiles, the
// capture area with its live preview, the 9:16 capture with its editable
// preview, where and how recordings are made, Instant Replay, chapter
// markers, the global shortcuts and the sharing window with its sound.
// The page keeps no state of its own but the crop preview's mode: every
// control shows a property of the capture path (app.capture), the crop
// (app.crop), the 9:16 capture (app.vertical), the output-sound monitors
// (app.outputAudio, app.phoneSpeaker) or the controller, and writes it back
// at once. What is bound to a component that is not there (null) is not
// shown, and nothing is called on it.
//
// Game titles, device names and folders come from outside the program and
// are always shown as plain text.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Qt.labs.settings
import Korvel.Native

ScrollView {
    id: pShare
    objectName: "sharePage"

    property var win: null

    // The crop preview, the 9:16 preview and the plan refresh run only while
    // this page is shown in a visible, not minimised window. Followed through
    // the window's signals: a window's `visible` and `visibility` reach the
    // new value only after they announce it, so the page looks again once
    // the event that showed, hid or minimised the window is done.
    property bool live: false

    function updateLive() {
        live = win !== null && win.pageLive(1)
    }

    onWinChanged: updateLive()

    Connections {
        target: pShare.win
        function onVisibleChanged() { pShare.updateLive(); Qt.callLater(pShare.updateLive) }
        function onVisibilityChanged() { pShare.updateLive(); Qt.callLater(pShare.updateLive) }
        function onPageChanged() { pShare.updateLive() }
    }

    readonly property QtObject cap: app.capture || null
    readonly property QtObject cr: app.crop || null
    readonly property QtObject vt: app.vertical || null
    readonly property QtObject outAudio: app.outputAudio || null
    readonly property QtObject phoneAudio: app.phoneSpeaker || null
    readonly property bool phoneRows: !!app.phoneSpeaker && !!app.phoneScreen
    readonly property bool attached: app.attached === true
    // A recording runs or its start is pending.
    readonly property bool rec: cap !== null && cap.recording === true

    // The quality choice in the order shown, as stored values.
    readonly property var qualityOrder: [0, 1, 2, 3, 5, 4]
    readonly property var replayLengths: [30, 60, 90, 120]

    // The seven layouts of the 9:16 capture, in tile order: name, whether the
    // thumbnail's backdrop is blurred, the sketch's game and camera boxes
    // (x, y, w, h of a 9:16 miniature) and the caption under the tiles.
    readonly property var layouts: [
        { name: qsTr("Cam + game"), blur: false, game: [0, 0.42, 1, 0.58], cam: [0, 0, 1, 0.42],
          caption: qsTr("Facecam on top, the game below. Drag the game sideways to choose what's in frame.") },
        { name: qsTr("Center crop"), blur: false, game: [0, 0, 1, 1], cam: [0.62, 0.04, 0.32, 0.14],
          caption: qsTr("The game fills the height; drag it sideways to choose what's in frame.") },
        { name: qsTr("Blur fill"), blur: true, game: [0, 0.34, 1, 0.32], cam: [0.34, 0.08, 0.32, 0.14],
          caption: qsTr("The whole 16:9 game in the middle on a blurred backdrop — nothing is cut off.") },
        { name: qsTr("Game + cam"), blur: false, game: [0, 0, 1, 0.58], cam: [0, 0.58, 1, 0.42],
          caption: qsTr("The game on top, facecam across the bottom. Drag the game sideways to choose what's in frame.") },
        { name: qsTr("Square"), blur: true, game: [0, 0.22, 1, 0.56], cam: [0.35, 0.04, 0.3, 0.13],
          caption: qsTr("A square cut of the game in the middle, blurred bands above and below for the facecam and chat.") },
        { name: qsTr("Letterbox"), blur: false, game: [0, 0.34, 1, 0.32], cam: [0.3, 0.1, 0.4, 0.16],
          caption: qsTr("The whole 16:9 game in the middle on plain black — clean, nothing is cut off.") },
        { name: qsTr("Game on top"), blur: true, game: [0, 0, 1, 0.32], cam: [0.3, 0.38, 0.4, 0.16],
          caption: qsTr("The whole 16:9 game at the top on a blurred backdrop, with room below for the facecam and chat.") },
    ]

    function qualityIndex(q) {
        const at = qualityOrder.indexOf(q)
        return at < 0 ? 0 : at
    }

    function fpsIndex(f) {
        if (f >= 120)
            return 3
        if (f >= 60)
            return 2
        if (f >= 30)
            return 1
        return 0
    }

    // A length none of the four offered highlights no segment.
    function replayIndex(s) {
        return replayLengths.indexOf(s)
    }

    function qualityText(size, upscaled) {
        if (!size || !(size.width > 0))
            return qsTr("Attach to a game to see the recording size.")
        if (upscaled)
            return qsTr("This game records at %1 × %2 — upscaled, the game is smaller.").arg(size.width).arg(size.height)
        return qsTr("This game records at %1 × %2.").arg(size.width).arg(size.height)
    }

    function fpsText(fps, measured) {
        if (fps === 0 && measured > 0)
            return qsTr("Auto: records at the rate %1 hands over frames (last time %2 fps), so every frame lands on the beat — the smoothest option.").arg(PlatformText.frameSource).arg(measured)
        if (fps === 0)
            return qsTr("Auto: records at the rate %1 hands over frames, so every frame lands on the beat — the smoothest option.").arg(PlatformText.frameSource)
        return qsTr("A fixed rate repeats or skips frames to keep the beat. Pick Auto if the video stutters.")
    }

    function replayText(enabled, active, seconds) {
        if (active)
            return qsTr("Buffering the last %1 s in memory — press Save replay (or Ctrl+Shift+B) after something happens.").arg(seconds)
        if (enabled)
            return qsTr("Starts a few seconds after a game is attached. Same picture and sound as a recording.")
        return qsTr("While a game is attached, KORVEL keeps the last seconds in memory so you can save a clip of what just happened. Nothing is written until you ask.")
    }

    function outputSoundText(monitor) {
        if (!monitor)
            return ""
        if (monitor.available !== true)
            return qsTr("Needs %1.").arg(PlatformText.gameSoundRequirement)
        if (monitor.active === true)
            return qsTr("Playing now — Discord/OBS pick it up when you share this window with sound.")
        return qsTr("Discord/OBS \"share with sound\" only hear what KORVEL plays, so KORVEL replays the game's sound while the sharing window is open. Pick a device you don't listen to (e.g. the monitor's HDMI) to avoid hearing it twice, or lower the volume below.")
    }

    function cropPositionText(x) {
        if (x < 0.34)
            return qsTr("Left")
        if (x > 0.66)
            return qsTr("Right")
        return qsTr("Center")
    }

    function volumeText(v) {
        return Math.round(v * 100) + "%"
    }

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    // The capture-area preview's mode: 0 whole game with the crop's frame,
    // 1 the cropped picture, 2 the cropped picture with the cards.
    Settings {
        id: cropPrefs
        objectName: "cropPrefs"
        category: "ui"
        property int cropPreviewMode: 2
    }

    // Keeps the recording size current while the page is open.
    Timer {
        objectName: "planRefresh"
        interval: 1500
        repeat: true
        triggeredOnStart: true
        running: pShare.live && pShare.cap !== null
        onTriggered: pShare.cap.refreshPlan()
    }

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        x: 36
        width: pShare.availableWidth - 72
        spacing: 18

        // --- Main actions ----------------------------------------------
        RowLayout {
            objectName: "mainActions"
            Layout.fillWidth: true
            spacing: 14

            BigAction {
                objectName: "recordTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "res/icons/record.svg"
                tint: Theme.danger
                on: pShare.rec
                active: pShare.attached || pShare.rec
                title: pShare.rec ? qsTr("Stop recording · %1").arg(pShare.win.mmss(pShare.cap.seconds))
                                  : qsTr("Start recording")
                detail: qsTr("Game + cards + game sound + mic")
                onClicked: if (pShare.cap) pShare.cap.toggleRecording()
            }
            BigAction {
                objectName: "screenshotTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "res/icons/screenshot.svg"
                active: pShare.attached
                title: qsTr("Take screenshot")
                detail: qsTr("PNG with your cards")
                onClicked: if (pShare.cap) pShare.cap.takeScreenshot()
            }
        }

        // --- Capture area ----------------------------------------------
        Card {
            id: cropCard
            objectName: "cropCard"
            heading: qsTr("Capture area")
            visible: pShare.cr !== null

            readonly property QtObject cr: pShare.cr
            readonly property rect saved: cr ? cr.savedRect : Qt.rect(0.125, 0.125, 0.75, 0.75)
            readonly property size game: cr && cr.gameSize.width > 0 ? cr.gameSize : Qt.size(1920, 1080)
            readonly property bool cropOn: !!cr && cr.enabled === true
            readonly property int previewMode: cropOn ? cropPrefs.cropPreviewMode : 0
            readonly property bool onlyCrop: previewMode >= 1
            readonly property bool locked: !!pShare.cap && pShare.cap.cropLocked === true

            // The shown values of the number fields, in whole game pixels;
            // width and height even.
            readonly property var shown: [
                Math.round(saved.x * game.width),
                Math.round(saved.y * game.height),
                Math.round(saved.width * game.width / 2) * 2,
                Math.round(saved.height * game.height / 2) * 2,
            ]

            // Replaces the one value a field stands for and hands the
            // rectangle over in game pixels.
            function commit(index, text) {
                const typed = parseInt(text, 10)
                if (isNaN(typed) || !cr)
                    return
                const px = [Math.round(saved.x * game.width), Math.round(saved.y * game.height),
                            Math.round(saved.width * game.width), Math.round(saved.height * game.height)]
                px[index] = typed
                cr.setPixelRect(px[0], px[1], px[2], px[3])
            }

            SettingRow {
                objectName: "cropModeRow"
                label: qsTr("What gets recorded and shared")
                description: qsTr("Clips, Instant Replay, screenshots, Go Live and Link all use this. 9:16 vertical can start from the crop too (its own switch below).")

                Segmented {
                    objectName: "cropChoice"
                    options: [qsTr("Whole game"), qsTr("Crop")]
                    current: cropCard.cropOn ? 1 : 0
                    onPicked: index => cropCard.cr.enabled = (index === 1)
                }
            }

            Segmented {
                objectName: "previewModePicker"
                visible: cropCard.cropOn
                options: [qsTr("Whole + frame"), qsTr("Cropped only"), qsTr("Cropped + overlay")]
                current: cropPrefs.cropPreviewMode
                onPicked: index => cropPrefs.cropPreviewMode = index
            }

            RowLayout {
                id: cropRow
                objectName: "cropRow"
                Layout.fillWidth: true
                spacing: 22
                opacity: cropCard.cropOn ? 1 : 0.4

                Rectangle {
                    id: cropPreview
                    objectName: "cropPreview"
                    readonly property real shownAspect: cropCard.onlyCrop
                        ? (cropCard.saved.width * cropCard.game.width) / Math.max(1, cropCard.saved.height * cropCard.game.height)
                        : cropCard.game.width / Math.max(1, cropCard.game.height)
                    // 384 px wide, less in a narrow window so the controls
                    // beside it keep 260 px.
                    readonly property real boxWidth: Math.max(200, Math.min(384, cropRow.width - cropRow.spacing - 260))
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: boxWidth
                    Layout.preferredHeight: Math.min(boxWidth, Math.round(boxWidth / Math.max(0.01, shownAspect)))
                    color: "black"
                    radius: 10
                    border.width: 1
                    border.color: Theme.border
                    clip: true

                    GameView {
                        id: cropView
                        objectName: "cropView"
                        anchors.fill: parent
                        anchors.margins: 1
                        targetId: app.attachedId || ""
                        active: pShare.live && pShare.attached
                        sourceRect: cropCard.onlyCrop ? cropCard.saved : Qt.rect(0, 0, 1, 1)

                        layer.enabled: cropView.hdr
                        layer.format: ShaderEffectSource.RGBA16F
                        layer.smooth: true
                        layer.effect: tonemapFx
                    }

                    // Where the picture lies in the box (the whole box until
                    // the first picture has given the view its size).
                    readonly property rect picture: cropView.contentRect.width > 0
                        ? Qt.rect(1 + cropView.contentRect.x, 1 + cropView.contentRect.y,
                                  cropView.contentRect.width, cropView.contentRect.height)
                        : Qt.rect(0, 0, width, height)

                    // Mode 0: the game darkened outside the crop, and the
                    // crop's frame.
                    Item {
                        id: frameLayer
                        objectName: "frameLayer"
                        visible: cropCard.cropOn && !cropCard.onlyCrop
                        x: cropPreview.picture.x
                        y: cropPreview.picture.y
                        width: cropPreview.picture.width
                        height: cropPreview.picture.height
                        readonly property rect s: cropCard.saved

                        Rectangle {
                            color: "#8c000000"
                            width: parent.width
                            height: frameLayer.s.y * parent.height
                        }
                        Rectangle {
                            color: "#8c000000"
                            y: (frameLayer.s.y + frameLayer.s.height) * parent.height
                            width: parent.width
                            height: parent.height - y
                        }
                        Rectangle {
                            color: "#8c000000"
                            y: frameLayer.s.y * parent.height
                            width: frameLayer.s.x * parent.width
                            height: frameLayer.s.height * parent.height
                        }
                        Rectangle {
                            color: "#8c000000"
                            x: (frameLayer.s.x + frameLayer.s.width) * parent.width
                            y: frameLayer.s.y * parent.height
                            width: parent.width - x
                            height: frameLayer.s.height * parent.height
                        }
                        Rectangle {
                            objectName: "cropFrame"
                            x: frameLayer.s.x * parent.width
                            y: frameLayer.s.y * parent.height
                            width: frameLayer.s.width * parent.width
                            height: frameLayer.s.height * parent.height
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.accent
                        }
                    }

                    // Mode 2: the cards and the crosshair as the clip gets
                    // them, in the overlay window's units scaled onto the
                    // cropped picture.
                    Item {
                        objectName: "cardsClip"
                        x: cropPreview.picture.x
                        y: cropPreview.picture.y
                        width: cropPreview.picture.width
                        height: cropPreview.picture.height
                        clip: true

                        // No size of its own: it would force the stage to it.
                        Loader {
                            id: stageLoader
                            objectName: "cardsLoader"
                            active: cropCard.previewMode === 2 && pShare.live && !!pShare.win
                                    && !!pShare.win.overlayWindow && cropView.contentRect.width > 0
                            sourceComponent: cardsStage
                        }
                    }

                    Label {
                        objectName: "cropNoGame"
                        anchors.centerIn: parent
                        visible: !pShare.attached
                        text: qsTr("Attach to a game to see it here")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.textMuted
                    }

                    Component {
                        id: cardsStage

                        Item {
                            id: pvStage
                            objectName: "pvStage"
                            readonly property var ov: pShare.win.overlayWindow
                            readonly property rect s: cropCard.saved
                            width: Math.max(1, ov.width * s.width)
                            height: Math.max(1, ov.height * s.height)
                            transformOrigin: Item.TopLeft
                            scale: cropView.contentRect.width / width

                            Item {
                                id: pvGame
                                objectName: "pvGame"
                                x: -pvStage.s.x * pvStage.ov.width
                                y: -pvStage.s.y * pvStage.ov.height
                                width: Math.max(1, pvStage.ov.width)
                                height: Math.max(1, pvStage.ov.height)
                            }

                            OverlayCards {
                                objectName: "pvCards"
                                readonly property bool inCrop: cropCard.cr.cardsInside === true
                                x: inCrop ? 0 : pvGame.x
                                y: inCrop ? 0 : pvGame.y
                                width: inCrop ? pvStage.width : pvGame.width
                                height: inCrop ? pvStage.height : pvGame.height
                                interactive: false
                                camMirrorFrom: pvStage.ov.camView || null
                                gameArea: pvGame
                                baseScale: Math.max(0.5, pvGame.height / 720)
                                contents: pvStage.ov.cardContents ? pvStage.ov.cardContents : cardTable
                            }

                            CrosshairView {
                                objectName: "pvCrosshair"
                                x: pvGame.x + (pvGame.width - width) / 2
                                y: pvGame.y + (pvGame.height - height) / 2
                            }
                        }
                    }

                    Component {
                        id: tonemapFx
                        ShaderEffect {
                            objectName: "cropTonemap"
                            readonly property real sdrScale: cropView.sdrWhite > 0 ? 80 / cropView.sdrWhite : 1
                            fragmentShader: "res/shaders/tonemap.frag.qsb"
                        }
                    }
                }

                ColumnLayout {
                    objectName: "cropControls"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.alignment: Qt.AlignTop
                    spacing: 12
                    enabled: cropCard.cropOn

                    Label {
                        text: qsTr("Ratio")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }

                    Flow {
                        objectName: "ratioButtons"
                        Layout.fillWidth: true
                        spacing: 6

                        Repeater {
                            model: cropCard.cr ? cropCard.cr.ratios : []

                            delegate: Button {
                                id: ratioButton
                                required property string modelData
                                readonly property bool current: !!cropCard.cr && cropCard.cr.ratio === modelData
                                objectName: "ratio_" + modelData
                                text: cropCard.cr ? cropCard.cr.ratioName(modelData) : modelData
                                highlighted: current
                                flat: !current
                                enabled: !cropCard.locked
                                Material.accent: Theme.accent
                                contentItem: Label {
                                    text: ratioButton.text
                                    textFormat: Text.PlainText
                                    font: ratioButton.font
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: ratioButton.current ? Theme.accentText : Theme.text
                                }
                                Accessible.name: qsTr("Crop ratio %1").arg(text)
                                onClicked: cropCard.cr.ratio = modelData
                            }
                        }
                    }

                    Flow {
                        objectName: "cropFields"
                        Layout.fillWidth: true
                        spacing: 10

                        Repeater {
                            model: [qsTr("X"), qsTr("Y"), qsTr("Width"), qsTr("Height")]

                            delegate: Column {
                                required property string modelData
                                required property int index
                                spacing: 2

                                Caption {
                                    text: modelData
                                    font.pixelSize: 11
                                }
                                TextField {
                                    id: field
                                    objectName: ["cropX", "cropY", "cropW", "cropH"][index]
                                    width: 92
                                    text: String(cropCard.shown[index])
                                    validator: IntValidator { bottom: 0; top: 16384 }
                                    selectByMouse: true
                                    Accessible.name: qsTr("Crop %1").arg(modelData)
                                    function showStored() {
                                        text = Qt.binding(function () { return String(cropCard.shown[index]) })
                                    }
                                    onEditingFinished: {
                                        cropCard.commit(index, text)
                                        showStored()
                                    }
                                    // Text that was not committed gives way to
                                    // the stored value once the field is left.
                                    onActiveFocusChanged: if (!activeFocus) showStored()
                                }
                            }
                        }
                    }

                    Caption {
                        objectName: "cropGameCaption"
                        text: pShare.attached
                              ? qsTr("Game %1 × %2 · kept as a share of the game, so it follows when the game window is resized.").arg(cropCard.game.width).arg(cropCard.game.height)
                              : qsTr("Kept as a share of the game, so it follows when the game window is resized.")
                    }

                    Flow {
                        Layout.fillWidth: true
                        spacing: 8

                        Button {
                            objectName: "cropEdit"
                            text: cropCard.cr && cropCard.cr.editing ? qsTr("Done editing") : qsTr("Edit on the game")
                            highlighted: true
                            enabled: pShare.attached
                            Accessible.name: qsTr("Edit crop on the game")
                            onClicked: cropCard.cr.editing = !cropCard.cr.editing
                        }
                        Button {
                            objectName: "cropCenter"
                            text: qsTr("Center")
                            flat: true
                            Accessible.name: qsTr("Center the crop")
                            onClicked: cropCard.cr.center()
                        }
                        Button {
                            objectName: "cropReset"
                            text: qsTr("Reset")
                            flat: true
                            Accessible.name: qsTr("Reset the crop")
                            onClicked: cropCard.cr.reset()
                        }
                    }

                    Caption {
                        objectName: "cropPending"
                        visible: !!pShare.cap && pShare.cap.cropPending === true
                        color: Theme.marker
                        text: qsTr("Recording, Go Live or Link is running: the new size applies the next time it starts. Moving the frame works right away.")
                    }
                }
            }

            Divider {}

            SettingRow {
                label: qsTr("Keep cards inside the crop")
                description: qsTr("Cards move with the frame, so viewers see all of them. Off: cards stay where they are on the whole game.")
                Switch {
                    objectName: "cardsInsideSwitch"
                    checked: !!cropCard.cr && cropCard.cr.cardsInside === true
                    Accessible.name: qsTr("Keep cards inside the crop")
                    onToggled: cropCard.cr.cardsInside = checked
                }
            }
            SettingRow {
                label: qsTr("Show the crop line on the game")
                description: qsTr("A thin line just outside the crop, never in your clips.")
                Switch {
                    objectName: "showLineSwitch"
                    checked: !!cropCard.cr && cropCard.cr.showLine === true
                    Accessible.name: qsTr("Show the crop line on the game")
                    onToggled: cropCard.cr.showLine = checked
                }
            }
            SettingRow {
                label: qsTr("Dim the game outside the crop")
                description: qsTr("Only on your screen, while the game is in front.")
                Switch {
                    objectName: "dimOutsideSwitch"
                    checked: !!cropCard.cr && cropCard.cr.dimOutside === true
                    Accessible.name: qsTr("Dim the game outside the crop")
                    onToggled: cropCard.cr.dimOutside = checked
                }
            }
            SettingRow {
                label: qsTr("Output window uses the crop")
                description: qsTr("The window you share in Discord or OBS shows the cropped picture too.")
                Switch {
                    objectName: "outputCropSwitch"
                    checked: !!cropCard.cr && cropCard.cr.output === true
                    Accessible.name: qsTr("Output window uses the crop")
                    onToggled: cropCard.cr.output = checked
                }
            }
        }

        // --- Vertical 9:16 ---------------------------------------------
        Card {
            id: vCard
            objectName: "verticalCard"
            heading: qsTr("Vertical 9:16 · Shorts, TikTok, Reels")
            visible: vt !== null

            readonly property QtObject vt: pShare.vt
            readonly property bool vrec: vt !== null && vt.recording === true
            readonly property int layout: vt ? vt.layout : 1
            readonly property bool showCam: vt ? vt.showCam === true : true

            RowLayout {
                id: vRow
                Layout.fillWidth: true
                spacing: 20

                Rectangle {
                    objectName: "verticalPreview"
                    // 243 × 432, smaller in a narrow window so the controls
                    // beside it keep 300 px.
                    readonly property real boxWidth: Math.max(150, Math.min(243, vRow.width - vRow.spacing - 300))
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: boxWidth
                    Layout.preferredHeight: Math.round(boxWidth * 16 / 9)
                    color: "black"
                    radius: 10
                    border.width: 1
                    border.color: Theme.border
                    clip: true

                    VerticalStage {
                        objectName: "verticalStage"
                        anchors.fill: parent
                        anchors.margins: 1
                        overlay: pShare.win ? pShare.win.overlayWindow : null
                        interactive: true
                        live: pShare.live && vCard.vt !== null
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.alignment: Qt.AlignTop
                    spacing: 14

                    Segmented {
                        objectName: "verticalSource"
                        availableWidth: parent.width
                        visible: !!pShare.cr && pShare.cr.enabled === true
                        options: [qsTr("Whole + frame"), qsTr("Cropped only")]
                        current: pShare.cr && pShare.cr.vertical === true ? 1 : 0
                        onPicked: index => pShare.cr.vertical = (index === 1)
                    }

                    Label {
                        text: qsTr("Layout")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }

                    Flow {
                        objectName: "layoutTiles"
                        Layout.fillWidth: true
                        spacing: 8

                        Repeater {
                            model: pShare.layouts

                            delegate: Rectangle {
                                id: tile
                                required property var modelData
                                required property int index
                                readonly property bool selected: vCard.layout === index
                                objectName: "layoutTile" + index
                                width: 82
                                height: 112
                                radius: 10
                                color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                                : tileMouse.containsMouse ? Theme.surfaceHover : Theme.bg
                                Behavior on color { ColorAnimation { duration: Theme.durFast } }
                                border.width: selected ? 2 : 1
                                border.color: selected ? Theme.accent : Theme.border

                                function pick() {
                                    if (vCard.vt)
                                        vCard.vt.layout = index
                                }

                                Accessible.role: Accessible.RadioButton
                                Accessible.name: modelData.name
                                Accessible.checkable: true
                                Accessible.checked: selected
                                Accessible.onPressAction: pick()

                                Rectangle {
                                    id: thumb
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: 9
                                    width: 40
                                    height: 71
                                    radius: 4
                                    clip: true
                                    color: tile.modelData.blur ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                                                               : "#0b0b0f"
                                    border.width: 1
                                    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.18)

                                    Rectangle {
                                        readonly property var b: tile.modelData.game
                                        x: b[0] * thumb.width
                                        y: b[1] * thumb.height
                                        width: b[2] * thumb.width
                                        height: b[3] * thumb.height
                                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                                       tile.selected ? 0.85 : 0.6)
                                    }
                                    Rectangle {
                                        id: camSketch
                                        objectName: "camSketch"
                                        readonly property var b: tile.modelData.cam
                                        visible: vCard.showCam
                                        x: b[0] * thumb.width
                                        y: b[1] * thumb.height
                                        width: b[2] * thumb.width
                                        height: b[3] * thumb.height
                                        radius: 2
                                        clip: true
                                        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.85)

                                        Rectangle {
                                            readonly property real d: 0.55 * Math.min(camSketch.width, camSketch.height)
                                            width: d
                                            height: d
                                            radius: d / 2
                                            x: (camSketch.width - d) / 2
                                            y: camSketch.height - d / 2
                                            color: Theme.bg
                                            opacity: 0.55
                                        }
                                    }
                                }

                                Label {
                                    anchors.top: thumb.bottom
                                    anchors.topMargin: 6
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 4
                                    anchors.rightMargin: 4
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    text: tile.modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: tile.selected ? Font.DemiBold : Font.Normal
                                    color: tile.selected ? Theme.text : Theme.textMuted
                                }

                                MouseArea {
                                    id: tileMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: tile.pick()
                                }
                            }
                        }
                    }

                    Caption {
                        objectName: "layoutCaption"
                        text: pShare.layouts[Math.max(0, Math.min(6, vCard.layout))].caption
                    }

                    // Under its name: the column beside the preview is narrow.
                    ColumnLayout {
                        objectName: "cropPositionRow"
                        Layout.fillWidth: true
                        Layout.fillHeight: false
                        spacing: 6
                        visible: vCard.layout === 0 || vCard.layout === 1 || vCard.layout === 3 || vCard.layout === 4

                        SettingRow {
                            label: qsTr("Crop position")
                            description: qsTr("Which part of the wide picture goes into the tall one.")
                        }
                        ValueSlider {
                            objectName: "cropPositionSlider"
                            Layout.fillWidth: true
                            from: 0
                            to: 1
                            value: vCard.vt ? vCard.vt.cropX : 0.5
                            valueText: vCard.vt ? pShare.cropPositionText(vCard.vt.cropX) : ""
                            onMoved: v => { if (vCard.vt) vCard.vt.cropX = v }
                        }
                    }

                    SettingRow {
                        label: qsTr("Show facecam in 9:16")
                        description: qsTr("Your camera from the Facecam card. Turn off to keep it on screen but out of the vertical picture.")
                        Switch {
                            objectName: "showCamSwitch"
                            checked: vCard.showCam
                            Accessible.name: qsTr("Show facecam in 9:16")
                            onToggled: if (vCard.vt) vCard.vt.showCam = checked
                        }
                    }

                    SettingRow {
                        label: qsTr("Show chat in 9:16")
                        description: qsTr("The live chat card from Settings › Live chat, placed in the vertical picture.")
                        Switch {
                            objectName: "showChatSwitch"
                            checked: !!vCard.vt && vCard.vt.chat === true
                            Accessible.name: qsTr("Show chat in 9:16")
                            onToggled: if (vCard.vt) vCard.vt.chat = checked
                        }
                    }

                    Row {
                        spacing: 10

                        Button {
                            objectName: "verticalRecord"
                            highlighted: true
                            Material.accent: vCard.vrec ? Theme.danger : Theme.accent
                            text: vCard.vrec ? qsTr("Stop 9:16 · %1").arg(pShare.win.mmss(vCard.vt.seconds))
                                             : qsTr("Record 9:16")
                            enabled: !!vCard.vt && (vCard.vrec || (pShare.attached && vCard.vt.busy !== true))
                            Accessible.name: vCard.vrec ? qsTr("Stop 9:16") : qsTr("Record 9:16")
                            onClicked: vCard.vt.toggleRecording()
                        }
                        Button {
                            objectName: "verticalReset"
                            flat: true
                            text: qsTr("Reset layout")
                            enabled: !!vCard.vt
                            Accessible.name: qsTr("Reset 9:16 layout")
                            onClicked: {
                                vCard.vt.setCam(0, 0, 0)
                                vCard.vt.setChatArea(0, 0, 0, 0)
                                vCard.vt.cropX = 0.5
                            }
                        }
                    }

                    Caption {
                        text: qsTr("Drag the facecam and chat to move them, scroll on them to resize, double-click to reset. Recorded as 1080 × 1920 next to your normal recordings (\"KORVEL 9x16 …\"). Go Live destinations with Vertical 9:16 on send this picture.")
                    }

                    Caption {
                        objectName: "camWarning"
                        visible: vCard.showCam && !(pShare.win && pShare.win.overlayWindow && pShare.win.overlayWindow.camView)
                        color: Theme.warning
                        text: qsTr("Turn on the Facecam card (Overlays) to show your camera here — the vertical view mirrors it.")
                    }
                }
            }
        }

        // --- Recordings and screenshots --------------------------------
        Card {
            objectName: "recordingsCard"
            heading: qsTr("Recordings and screenshots")
            visible: pShare.cap !== null

            SettingRow {
                objectName: "saveToRow"
                label: qsTr("Save to")
                description: pShare.cap ? pShare.cap.folderShown || "" : ""

                Row {
                    spacing: 6
                    Button {
                        objectName: "changeFolder"
                        flat: true
                        text: qsTr("Change…")
                        onClicked: folderDialog.open()
                    }
                    Button {
                        objectName: "openCaptureFolder"
                        text: qsTr("Open folder")
                        onClicked: pShare.cap.openFolder()
                    }
                }
            }

            Divider {}

            SettingRow {
                objectName: "qualityRow"
                label: qsTr("Video quality")
                description: pShare.cap ? pShare.qualityText(pShare.cap.plannedSize, pShare.cap.plannedUpscale === true)
                                        : pShare.qualityText(null, false)
            }
            Segmented {
                objectName: "qualityPicker"
                availableWidth: parent.width
                options: [qsTr("Game size"), qsTr("SD 480p"), qsTr("HD 720p"), qsTr("Full HD 1080p"),
                          qsTr("QHD 1440p"), qsTr("4K 2160p")]
                current: pShare.cap ? pShare.qualityIndex(pShare.cap.quality) : 0
                onPicked: index => pShare.cap.quality = pShare.qualityOrder[index]
            }

            Divider {}

            SettingRow {
                objectName: "fpsRow"
                label: qsTr("Frame rate")
                description: pShare.cap ? pShare.fpsText(pShare.cap.fps, pShare.cap.measuredFps) : ""

                Segmented {
                    objectName: "fpsPicker"
                    options: [qsTr("Auto"), "30", "60", "120"]
                    current: pShare.cap ? pShare.fpsIndex(pShare.cap.fps) : 2
                    onPicked: index => pShare.cap.fps = [0, 30, 60, 120][index]
                }
            }

            Divider {}

            GameSizeRow {
                objectName: "gameSizeRow"
            }

            Divider {}

            SettingRow {
                id: upscaleRow
                readonly property bool on: !pShare.cap || pShare.cap.upscale === true
                label: qsTr("Upscale when the game is smaller")
                description: on ? qsTr("Sharp bicubic upscaling of the game; your cards are drawn at the full size.")
                                : qsTr("Off: never records bigger than the game.")
                Switch {
                    objectName: "upscaleSwitch"
                    checked: upscaleRow.on
                    Accessible.name: qsTr("Upscale when the game is smaller")
                    onToggled: pShare.cap.upscale = checked
                }
            }

            Divider {}

            SettingRow {
                label: qsTr("Record game sound")
                description: qsTr("Only the game's own sound, not other apps or notifications.")
                Switch {
                    objectName: "gameAudioSwitch"
                    checked: !pShare.cap || pShare.cap.gameAudio === true
                    Accessible.name: qsTr("Record game sound")
                    onToggled: pShare.cap.gameAudio = checked
                }
            }

            Divider {}

            SettingRow {
                label: qsTr("Record microphone")
                description: qsTr("Uses the source chosen on the Audio page (mic or an app). Saved as its own track too.")
                Switch {
                    objectName: "micAudioSwitch"
                    checked: !pShare.cap || pShare.cap.micAudio === true
                    Accessible.name: qsTr("Record microphone")
                    onToggled: pShare.cap.micAudio = checked
                }
            }
        }

        FolderDialog {
            id: folderDialog
            objectName: "folderDialog"
            title: qsTr("Folder for screenshots and recordings")
            onAccepted: if (pShare.cap) pShare.cap.folder = selectedFolder.toString()
        }

        // --- Instant Replay --------------------------------------------
        Card {
            id: replayCard
            objectName: "replayCard"
            heading: qsTr("Instant Replay")
            visible: pShare.cap !== null

            readonly property bool replayOn: !!pShare.cap && pShare.cap.replayEnabled === true
            readonly property bool replayActive: !!pShare.cap && pShare.cap.replayActive === true

            SettingRow {
                objectName: "replayRow"
                label: qsTr("Keep the last moments ready to save")
                description: pShare.cap ? pShare.replayText(replayCard.replayOn, replayCard.replayActive, pShare.cap.replaySeconds) : ""
                Switch {
                    objectName: "replaySwitch"
                    checked: !!pShare.cap && pShare.cap.replayEnabled === true
                    Accessible.name: qsTr("Instant Replay")
                    onToggled: pShare.cap.replayEnabled = checked
                }
            }

            SettingRow {
                objectName: "replayLengthRow"
                visible: replayCard.replayOn
                label: qsTr("Keep the last")
                description: qsTr("Longer keeps more in memory (about 1 GB per minute at 1080p 60 fps).")
                Segmented {
                    objectName: "replayLength"
                    options: ["30 s", "60 s", "90 s", "120 s"]
                    current: pShare.cap ? pShare.replayIndex(pShare.cap.replaySeconds) : 1
                    onPicked: index => pShare.cap.replaySeconds = pShare.replayLengths[index]
                }
            }

            RowLayout {
                visible: replayCard.replayOn
                Layout.fillWidth: true
                spacing: 10
                Button {
                    objectName: "saveReplay"
                    highlighted: true
                    text: qsTr("Save replay")
                    enabled: replayCard.replayActive
                    Accessible.name: qsTr("Save replay")
                    onClicked: pShare.cap.saveReplay()
                }
                Caption {
                    text: qsTr("Saves \"KORVEL Replay …mp4\" next to your recordings · Ctrl+Shift+B works while a game is attached")
                }
            }
        }

        // --- Chapter markers -------------------------------------------
        Card {
            objectName: "markersCard"
            heading: qsTr("Chapter markers")
            visible: pShare.cap !== null

            SettingRow {
                label: qsTr("Mark a moment")
                description: qsTr("Drops a chapter mark into the recording (and the replay buffer) at this moment — players like VLC and YouTube chapters jump straight to it. Ctrl+Shift+K while a game is attached.")
                Button {
                    objectName: "addMarker"
                    text: qsTr("Add marker")
                    enabled: !!pShare.cap && (pShare.cap.recording === true || pShare.cap.replayActive === true)
                    Accessible.name: qsTr("Add marker")
                    onClicked: pShare.cap.addMarker()
                }
            }
        }

        // --- Keyboard shortcuts ----------------------------------------
        Card {
            objectName: "shortcutsCard"
            heading: qsTr("Keyboard shortcuts")

            SettingRow {
                label: qsTr("Shortcuts while a game is attached")
                description: qsTr("Ctrl+Shift+R start/stop recording · Ctrl+Shift+S screenshot · Ctrl+Shift+B save replay · Ctrl+Shift+K add marker · Ctrl+Shift+G / U give or take back the controller (Link). They work from any window, so turn them off if they clash with a game.")
                Switch {
                    objectName: "hotkeysSwitch"
                    checked: app.hotkeysEnabled === true
                    Accessible.name: qsTr("Keyboard shortcuts")
                    onToggled: app.hotkeysEnabled = checked
                }
            }
        }

        // --- Share in Discord or OBS -----------------------------------
        Card {
            objectName: "sharingCard"
            heading: qsTr("Share in Discord or OBS")

            Caption {
                text: qsTr("Sharing only the game window leaves your cards out. Open this window and share it instead: it shows the game with your cards. It can sit behind other windows; minimizing moves it off-screen so sharing keeps working.")
            }

            BigAction {
                objectName: "sharingTile"
                icon: "res/icons/share.svg"
                title: qsTr("Open sharing window")
                active: pShare.attached
                detail: pShare.attached ? qsTr("Then pick \"KORVEL — %1\" in Discord").arg(app.attachedTitle)
                                        : qsTr("Attach to a game first")
                onClicked: app.openOutput()
            }

            Divider {}

            SettingRow {
                label: qsTr("Show my mouse pointer in the sharing window")
                description: qsTr("Off = viewers in Discord/OBS never see the pointer, even in menus.")
                Switch {
                    objectName: "cursorSwitch"
                    checked: app.outputShowCursor === true
                    Accessible.name: qsTr("Show my mouse pointer in the sharing window")
                    onToggled: app.outputShowCursor = checked
                }
            }

            Divider {
                visible: pShare.outAudio !== null
            }

            SettingRow {
                objectName: "outputSoundRow"
                visible: pShare.outAudio !== null
                label: qsTr("Play the game's sound through the sharing window")
                description: pShare.outputSoundText(pShare.outAudio)
                Switch {
                    objectName: "outputSoundSwitch"
                    enabled: !!pShare.outAudio && pShare.outAudio.available === true
                    checked: !!pShare.outAudio && pShare.outAudio.enabled === true
                    Accessible.name: qsTr("Play the game's sound through the sharing window")
                    onToggled: pShare.outAudio.enabled = checked
                }
            }

            SettingRow {
                objectName: "outputDeviceRow"
                visible: !!pShare.outAudio && pShare.outAudio.enabled === true
                label: qsTr("Play it on")
                DeviceBox {
                    objectName: "outputDeviceBox"
                    monitor: pShare.outAudio
                    Accessible.name: qsTr("Device for the sharing window's sound")
                }
            }

            SettingRow {
                objectName: "outputVolumeRow"
                visible: !!pShare.outAudio && pShare.outAudio.enabled === true
                label: qsTr("Volume for viewers")
                description: qsTr("Only changes what Discord/OBS receive (and what that device plays) — not the game itself.")
                ValueSlider {
                    objectName: "outputVolume"
                    from: 0
                    to: 1
                    value: pShare.outAudio ? pShare.outAudio.volume : 1
                    valueText: pShare.volumeText(value)
                    onMoved: v => pShare.outAudio.volume = v
                }
            }

            Divider {
                visible: pShare.phoneRows
            }

            SettingRow {
                objectName: "phoneSoundRow"
                visible: pShare.phoneRows
                label: qsTr("Play the phone's game sound on this PC")
                description: pShare.phoneAudio && pShare.phoneAudio.active === true
                             ? qsTr("Playing now (Share phone screen).")
                             : qsTr("While a phone shares its screen, KORVEL plays the game's sound here too (it's always recorded and streamed regardless). The phone keeps playing it as well — mute the phone if you hear it twice.")
                Switch {
                    objectName: "phoneSoundSwitch"
                    checked: !!pShare.phoneAudio && pShare.phoneAudio.enabled === true
                    Accessible.name: qsTr("Play the phone's game sound on this PC")
                    onToggled: pShare.phoneAudio.enabled = checked
                }
            }

            SettingRow {
                objectName: "phoneDeviceRow"
                visible: pShare.phoneRows && pShare.phoneAudio.enabled === true
                label: qsTr("Play it on")
                DeviceBox {
                    objectName: "phoneDeviceBox"
                    monitor: pShare.phoneRows ? pShare.phoneAudio : null
                    Accessible.name: qsTr("Device for the phone's game sound")
                }
            }

            SettingRow {
                objectName: "phoneVolumeRow"
                visible: pShare.phoneRows && pShare.phoneAudio.enabled === true
                label: qsTr("Volume")
                ValueSlider {
                    objectName: "phoneVolume"
                    from: 0
                    to: 1
                    value: pShare.phoneAudio ? pShare.phoneAudio.volume : 1
                    valueText: pShare.volumeText(value)
                    onMoved: v => pShare.phoneAudio.volume = v
                }
            }
        }

        Item {
            Layout.preferredHeight: 12
        }
    }

    // A device box over an output-sound monitor's devices: it shows the
    // entry of the monitor's device, or "System default" (the first entry)
    // when that is not listed (the stored id stays), and looks again
    // whenever the list or the device changes, so an output added or removed
    // above it never leaves it naming another device than the one in use.
    component DeviceBox: ComboBox {
        id: box
        property QtObject monitor: null
        width: 320
        model: monitor ? monitor.devices : []
        textRole: "name"
        valueRole: "id"

        function sync() {
            const list = monitor ? monitor.devices : []
            const want = monitor ? monitor.deviceId : ""
            let at = 0
            for (let i = 0; i < list.length; ++i) {
                if (list[i].id === want) {
                    at = i
                    break
                }
            }
            currentIndex = list.length > 0 ? at : -1
        }

        delegate: Component {
            ItemDelegate {
                required property var modelData
                required property int index
                width: box.width
                highlighted: box.highlightedIndex === index
                contentItem: Label {
                    text: modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.text
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        onModelChanged: sync()
        Component.onCompleted: sync()
        onActivated: index => monitor.deviceId = valueAt(index)

        Connections {
            target: box.monitor
            function onDevicesChanged() { box.sync() }
            function onChanged() { box.sync() }
        }
    }
}
