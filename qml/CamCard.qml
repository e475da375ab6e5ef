// The facecam card: one facecam view bound to the webcam-card settings
// (app.cam), or in its place the picture the user chose (still, GIF or
// WebP), cut to the card's shape, or the view fed by the phone's camera
// (app.phoneCam, absent while null). Drawn at its design size, 320 x 240 or
// 280 x 280 as a circle; whoever shows it scales it and sets `active`. A
// copy given another card's view as `mirrorFrom` opens no camera and shows
// that view's finished frames; a picture every copy loads itself.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: card
    objectName: "camCard"

    property bool active: false
    property Item mirrorFrom: null

    readonly property Item view: camView
    readonly property QtObject cam: app.cam || null
    readonly property QtObject phone: app.phoneCam || null
    readonly property bool circle: cam !== null && cam.circle === true
    readonly property bool useImage: cam !== null && cam.source === 1 && cam.imagePath !== ""
    readonly property bool usePhone: cam !== null && cam.source === 2 && phone !== null
    readonly property bool imageAnimated: cam !== null && cam.imageAnimated === true
    readonly property real frameRadius: camView.cornerRadius

    implicitWidth: circle ? 280 : 320
    implicitHeight: circle ? 280 : 240
    width: implicitWidth
    height: implicitHeight

    // A stalled animation (one that stopped by itself or no longer
    // advances) is started again from its first frame after three stuck
    // ticks in a row; only the first three restarts of the card's life are
    // logged.
    function watchdogTick() {
        const a = animated
        if (!a.playing || a.currentFrame === a.lastFrame)
            a.stuckTicks += 1
        else
            a.stuckTicks = 0
        a.lastFrame = a.currentFrame
        if (a.stuckTicks < 3)
            return
        if (a.restarts < 3)
            console.debug("facecam: animated picture stalled (playing=" + a.playing + " frame " + a.currentFrame
                          + "/" + a.frameCount + ") - restarting")
        a.restarts += 1
        a.stuckTicks = 0
        a.playing = false
        a.currentFrame = 0
        a.playing = Qt.binding(function () { return card.active })
    }

    WebcamView {
        id: camView
        objectName: "camView"
        anchors.fill: parent
        visible: !card.useImage
        active: card.active && !card.useImage
        mirrorFrom: card.mirrorFrom
        usePhone: card.usePhone
        phoneSink: card.phone ? card.phone.videoSink || null : null
        phoneState: card.phone ? card.phone.state : "off"
        phoneName: card.phone ? card.phone.phone : ""
        // A phone's back camera is never mirrored, so that what is held up
        // to it reads right.
        mirror: card.usePhone && card.phone.facing === "back" ? false : (card.cam ? card.cam.mirror : true)
        circle: card.circle
        cameraId: card.cam ? card.cam.device : ""
        zoom: card.cam ? card.cam.zoom : 1
        panX: card.cam ? card.cam.panX : 0
        panY: card.cam ? card.cam.panY : 0
        keyEnabled: card.cam !== null && (card.cam.background === 1 || card.cam.background === 2)
        aiEnabled: card.cam !== null && card.cam.background === 3
        keyColor: card.cam !== null && card.cam.background === 2 ? "#0000ff" : "#00ff00"
        keyTolerance: card.cam ? card.cam.keyTolerance : 0.25
        fx: card.cam ? card.cam.fx : 0
    }

    // The picture in place of the camera, cut to the card's shape; its layer
    // and mask exist only while it is shown.
    Item {
        id: pictureLayer
        objectName: "pictureLayer"
        anchors.fill: parent
        visible: card.useImage
        layer.enabled: visible
        layer.effect: ThresholdMask {
            maskSource: pictureMask
            threshold: 0.5
            spread: 1.0
        }

        // Shows while the picture loads, or when it cannot be read.
        Rectangle {
            anchors.fill: parent
            color: Theme.surface
        }

        AnimatedImage {
            id: animated
            objectName: "animatedPicture"
            anchors.fill: parent
            // The watchdog's counters, kept for the card's whole life.
            property int lastFrame: -1
            property int stuckTicks: 0
            property int restarts: 0
            source: card.useImage && card.imageAnimated ? card.cam.imageUrl : ""
            visible: card.imageAnimated
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            smooth: true
            playing: card.active
        }

        Timer {
            id: watchdog
            objectName: "pictureWatchdog"
            interval: 1000
            repeat: true
            running: card.active && card.imageAnimated && animated.status === Image.Ready && animated.frameCount > 1
            onTriggered: card.watchdogTick()
        }

        // Decoded to cover twice the card's design size, not at the file's
        // own size: every copy of the card holds its own.
        Image {
            id: still
            objectName: "stillPicture"
            anchors.fill: parent
            source: card.useImage && !card.imageAnimated ? card.cam.imageUrl : ""
            visible: !card.imageAnimated
            sourceSize: card.circle ? Qt.size(560, 560) : Qt.size(640, 480)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            smooth: true
            mipmap: true
        }
    }

    // The picture's shape: it shows where this is opaque.
    Item {
        id: pictureMask
        anchors.fill: parent
        visible: false
        layer.enabled: pictureLayer.visible

        Rectangle {
            anchors.fill: parent
            radius: card.frameRadius
            color: "black"
        }
    }

    Rectangle {
        objectName: "pictureBorder"
        anchors.fill: parent
        radius: card.frameRadius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
        visible: card.useImage
    }
}
