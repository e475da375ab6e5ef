// Settings page 3, Facecam: where the facecam card's picture comes from (a
// webcam, a still or animated picture, or the phone's camera), its shape,
// mirroring and zoom, its background and face effect, and a live preview of
// the card. The page keeps no state of its own: every control shows a value
// of the webcam-card settings (app.cam) and writes it back at once, and every
// facecam card follows the same values.
//
// The preview card's type is `camCardType`, the facecam card (tests put a
// double there); while it is null the Preview card is not shown. A
// component that is not there (null) shows no row bound to it and is never
// called. Camera descriptions and the phone's name come from outside the
// program and are shown as plain text.
import QtQml.Models
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtMultimedia

ScrollView {
    id: pCam
    objectName: "facecamPage"

    property var win: null
    // The facecam card's content type (its `active`, `mirrorFrom`, `view`
    // and its own size are what the preview uses).
    property Component camCardType: Component { CamCard {} }

    // The preview runs only while this page is shown in a visible, not
    // minimised window; followed through the window's signals as on the
    // other pages (a window's `visible` and `visibility` reach their new
    // value only after announcing it).
    property bool live: false

    function updateLive() {
        live = win !== null && win.pageLive(3)
    }

    onWinChanged: updateLive()

    Connections {
        target: pCam.win
        function onVisibleChanged() { pCam.updateLive(); Qt.callLater(pCam.updateLive) }
        function onVisibilityChanged() { pCam.updateLive(); Qt.callLater(pCam.updateLive) }
        function onPageChanged() { pCam.updateLive() }
    }

    readonly property QtObject cam: app.cam || null
    readonly property QtObject mic: app.mic || null

    // The descriptions of the system's video inputs, in the system's order;
    // rebuilt whenever the list changes. The system's device watch starts
    // the first time the page is shown, not with the window.
    property bool camerasWatched: false
    onLiveChanged: if (live) camerasWatched = true
    property var cameraNames: {
        const list = mediaDevices.item ? mediaDevices.item.videoInputs : []
        const names = []
        for (let i = 0; i < list.length; ++i)
            names.push(list[i].description)
        return names
    }

    readonly property var faceEffects: [
        qsTr("None"),
        qsTr("Sunglasses"),
        qsTr("Mustache"),
        qsTr("Clown nose"),
        qsTr("Crown"),
        qsTr("Mask"),
        qsTr("Party (glasses + mustache + crown)"),
        qsTr("Samurai"),
        qsTr("Ninja"),
        qsTr("Ghost"),
        qsTr("Kabuto"),
        qsTr("Samurai (photo)"),
    ]

    // The source choice's highlight. A stored phone source while there is
    // no phone camera highlights nothing: the rows and the card then show
    // the camera, not the picture.
    function sourceIndex(source, hasPhone) {
        if (source === 2 && !hasPhone)
            return -1
        return source
    }

    function pickSource(i) {
        if (!cam)
            return
        cam.source = i
        if (i === 1 && cam.imagePath === "")
            pictureDialog.open()
    }

    // A path as the system writes it: backslashes on Windows.
    function shownPath(path, windows) {
        if (path === "")
            return qsTr("No picture chosen")
        return windows ? path.replace(/\//g, "\\") : path
    }

    function phoneLabel(ph) {
        if (!ph || ph.state !== "live")
            return qsTr("Waiting for the phone")
        return ph.phone !== "" ? qsTr("Live · %1").arg(ph.phone) : qsTr("Phone")
    }

    function phoneDescription(ph) {
        if (ph && ph.state === "live") {
            const size = ph.videoSize
            return qsTr("%1×%2 · %3 camera · %4 fps")
                .arg(size ? size.width : 0).arg(size ? size.height : 0)
                .arg(ph.facing === "front" ? qsTr("front") : qsTr("back")).arg(ph.fps)
        }
        return qsTr("Open KORVEL Deck on your phone and tap Camera. Flip, zoom and quality are on the phone; background removal and face effects below work like a webcam.")
    }

    function previewNote(image, phone, onGame) {
        if (image)
            return qsTr("Picture")
        if (phone && !onGame)
            return qsTr("Phone camera (KORVEL Deck)")
        if (onGame)
            return qsTr("Same camera as the card on your game")
        return qsTr("Camera is on while this page is open")
    }

    function zoomText(z) {
        return z.toFixed(2) + "×"
    }

    function toleranceText(t) {
        return Math.round(t * 100) + "%"
    }

    contentWidth: availableWidth
    contentHeight: camPage.implicitHeight
    clip: true

    ColumnLayout {
        id: camPage
        objectName: "pageColumn"
        x: 36
        width: pCam.availableWidth - 72
        spacing: 18

        readonly property bool isImage: !!pCam.cam && pCam.cam.source === 1
        readonly property bool isPhone: !!pCam.cam && pCam.cam.source === 2 && phone !== null
        readonly property QtObject phone: app.phoneCam || null
        readonly property bool backCamera: isPhone && !!phone && phone.facing === "back"

        Instantiator {
            id: mediaDevices
            readonly property QtObject item: object
            active: pCam.camerasWatched
            delegate: MediaDevices {}
        }

        FileDialog {
            id: pictureDialog
            objectName: "pictureDialog"
            title: qsTr("Choose a picture, GIF or WebP for the facecam")
            nameFilters: [qsTr("Pictures (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"), qsTr("All files (*)")]
            onAccepted: if (pCam.cam) pCam.cam.imagePath = selectedFile.toString()
        }

        // --- Preview ---------------------------------------------------
        Card {
            objectName: "previewCard"
            heading: qsTr("Preview")
            visible: pCam.camCardType !== null && pCam.cam !== null

            PreviewStage {
                id: camStage
                objectName: "camStage"
                implicitHeight: 300
                note: pCam.previewNote(camPage.isImage, camPage.isPhone, !!pCam.win && pCam.win.camOnGame === true)

                Loader {
                    id: camPreview
                    objectName: "camPreview"
                    anchors.centerIn: parent
                    active: pCam.camCardType !== null
                    sourceComponent: pCam.camCardType
                    scale: item && item.width > 0 && item.height > 0
                           ? Math.min(parent.height / item.height, parent.width / item.width, 1.4) : 1

                    onLoaded: {
                        item.active = Qt.binding(function () { return pCam.live })
                        item.mirrorFrom = Qt.binding(function () {
                            const w = pCam.win
                            if (!w || w.camOnGame !== true || camPage.isImage)
                                return null
                            return w.gameCamCard.body.view || null
                        })
                    }
                }
            }
        }

        // --- Source ----------------------------------------------------
        Card {
            objectName: "sourceCard"
            heading: qsTr("Source")
            visible: pCam.cam !== null

            Caption {
                text: qsTr("Turn the Facecam card on from the Overlays page or the status bar. The camera opens only while that card is shown or while this page is open.")
            }

            Segmented {
                objectName: "sourcePicker"
                options: camPage.phone ? [qsTr("Camera"), qsTr("Picture, GIF or WebP"), qsTr("Phone")]
                                       : [qsTr("Camera"), qsTr("Picture, GIF or WebP")]
                current: pCam.cam ? pCam.sourceIndex(pCam.cam.source, camPage.phone !== null) : 0
                onPicked: index => pCam.pickSource(index)
            }

            SettingRow {
                objectName: "cameraRow"
                label: qsTr("Camera")
                visible: !camPage.isImage && !camPage.isPhone

                ComboBox {
                    id: cameraBox
                    objectName: "cameraBox"
                    width: 320
                    model: [qsTr("System default")].concat(pCam.cameraNames)

                    // The stored camera, or "System default" when it is not
                    // connected; the stored name is kept.
                    function sync() {
                        const want = pCam.cam ? pCam.cam.device : ""
                        const at = want === "" ? -1 : pCam.cameraNames.indexOf(want)
                        currentIndex = at >= 0 ? at + 1 : 0
                    }

                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        width: cameraBox.width
                        highlighted: cameraBox.highlightedIndex === index
                        contentItem: Label {
                            text: modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.text
                            verticalAlignment: Text.AlignVCenter
                        }
                    }

                    onModelChanged: sync()
                    Component.onCompleted: sync()
                    onActivated: index => pCam.cam.device = index === 0 ? "" : pCam.cameraNames[index - 1]

                    Connections {
                        target: pCam.cam
                        function onChanged() { cameraBox.sync() }
                    }
                }
            }

            SettingRow {
                objectName: "phoneStatusRow"
                label: pCam.phoneLabel(camPage.phone)
                description: pCam.phoneDescription(camPage.phone)
                visible: camPage.isPhone

                Rectangle {
                    objectName: "phoneDot"
                    width: 10
                    height: 10
                    radius: 5
                    color: camPage.phone && camPage.phone.state === "live" ? Theme.success : Theme.textMuted
                }
            }

            SettingRow {
                objectName: "phoneMicRow"
                label: qsTr("Use the phone's mic too")
                description: qsTr("Switches your mic to Phone mic (Settings › Audio). Turn off to go back to your microphone.")
                visible: camPage.isPhone && pCam.mic !== null

                Switch {
                    objectName: "phoneMicSwitch"
                    checked: !!pCam.mic && pCam.mic.source === 2
                    Accessible.name: qsTr("Use the phone's mic too")
                    onToggled: pCam.mic.source = checked ? 2 : 0
                }
            }

            SettingRow {
                objectName: "pictureRow"
                label: qsTr("Picture")
                description: pCam.shownPath(pCam.cam ? pCam.cam.imagePath : "", Qt.platform.os === "windows")
                visible: camPage.isImage

                Button {
                    objectName: "chooseButton"
                    text: qsTr("Choose…")
                    highlighted: true
                    onClicked: pictureDialog.open()
                }
            }
        }

        // --- Look ------------------------------------------------------
        Card {
            objectName: "lookCard"
            heading: qsTr("Look")
            visible: pCam.cam !== null

            SettingRow {
                objectName: "circleRow"
                label: qsTr("Circle")
                description: qsTr("Round card instead of rounded corners.")

                Switch {
                    objectName: "circleSwitch"
                    checked: !!pCam.cam && pCam.cam.circle === true
                    Accessible.name: qsTr("Circle")
                    onToggled: pCam.cam.circle = checked
                }
            }

            Divider { visible: !camPage.isImage }

            SettingRow {
                objectName: "mirrorRow"
                label: qsTr("Mirror")
                description: camPage.backCamera
                             ? qsTr("Off for the phone's back camera, so products and text read the right way. Flip the phone to its front camera to mirror.")
                             : qsTr("Flip like a mirror (what most people expect).")
                visible: !camPage.isImage

                Switch {
                    objectName: "mirrorSwitch"
                    enabled: !camPage.backCamera
                    checked: !camPage.backCamera && !!pCam.cam && pCam.cam.mirror === true
                    Accessible.name: qsTr("Mirror")
                    onToggled: pCam.cam.mirror = checked
                }
            }

            Divider { visible: !camPage.isImage }

            SettingRow {
                objectName: "zoomRow"
                label: qsTr("Zoom")
                visible: !camPage.isImage

                ValueSlider {
                    objectName: "zoomSlider"
                    from: 1
                    to: 3
                    stepSize: 0.05
                    value: pCam.cam ? pCam.cam.zoom : 1
                    valueText: pCam.zoomText(value)
                    onMoved: v => pCam.cam.zoom = v
                }
            }
        }

        // --- Effects ---------------------------------------------------
        Card {
            objectName: "effectsCard"
            heading: qsTr("Effects")
            visible: pCam.cam !== null && !camPage.isImage

            SettingRow {
                objectName: "backgroundRow"
                label: qsTr("Background")
                description: qsTr("Remove with AI works without a green screen.")

                ComboBox {
                    objectName: "backgroundBox"
                    width: 240
                    model: [qsTr("Keep"), qsTr("Green screen"), qsTr("Blue screen"), qsTr("Remove with AI")]
                    currentIndex: pCam.cam ? pCam.cam.background : 0
                    onActivated: index => pCam.cam.background = index
                }
            }

            SettingRow {
                objectName: "toleranceRow"
                label: qsTr("Key tolerance")
                visible: !!pCam.cam && (pCam.cam.background === 1 || pCam.cam.background === 2)

                ValueSlider {
                    objectName: "toleranceSlider"
                    from: 0.05
                    to: 0.6
                    value: pCam.cam ? pCam.cam.keyTolerance : 0.25
                    valueText: pCam.toleranceText(value)
                    onMoved: v => pCam.cam.keyTolerance = v
                }
            }

            Divider {}

            SettingRow {
                objectName: "fxRow"
                label: qsTr("Face effect")
                description: qsTr("Follows your face.")

                ComboBox {
                    objectName: "fxBox"
                    width: 240
                    model: pCam.faceEffects
                    currentIndex: pCam.cam ? pCam.cam.fx : 0
                    onActivated: index => pCam.cam.fx = index
                }
            }
        }

        Item {
            implicitHeight: 12
        }
    }
}
