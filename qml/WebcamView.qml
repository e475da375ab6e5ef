// The facecam view: one live camera picture in its box, mirrored, zoomed and
// panned, cut to a rounded rectangle or a circle, optionally keyed (green or
// blue screen, or the segmenter's person mask), with the face-effect layer
// on top.
//
// An own instance (mirrorFrom null) opens its source: the phone camera's
// sink, the test file of DASMIN_FAKE_CAM, a camera that the webcam element
// lists (opened on its worker thread) or, as the fallback, Qt's camera. Frames
// travel source -> face tracker -> segmenter -> `output`; a stage whose
// feature is off is left out. A mirror instance opens nothing and copies the
// finished frames and masks of its source view, whose tracker and segmenter
// it reads.
import QtQuick
import QtMultimedia
import Qt5Compat.GraphicalEffects
import Korvel.Native

Item {
    id: root

    // ---- Inputs
    property Item mirrorFrom: null
    property bool usePhone: false
    property QtObject phoneSink: null
    property string phoneState: "off"
    property string phoneName: ""
    property bool active: false
    property bool mirror: true
    property bool circle: false
    property string cameraId: ""
    property real frameOpacity: 1.0
    property real zoom: 1.0
    property real panX: 0.0
    property real panY: 0.0
    property bool keyEnabled: false
    property bool aiEnabled: false
    property color keyColor: "#00ff00"
    property real keyTolerance: 0.25
    property real keySoftness: 0.10
    property real aiThreshold: 0.5
    property int fx: 0

    // ---- Published for mirrors
    readonly property bool own: mirrorFrom === null
    readonly property QtObject trackerObj: faceTracker
    readonly property QtObject segmenterObj: segmenter
    readonly property QtObject outputSink: output.videoSink
    readonly property QtObject maskOutSink: maskOut.videoSink

    // ---- Face and mask data (an own instance's own, else its source's)
    readonly property QtObject tracker: own ? faceTracker : mirrorFrom.trackerObj
    readonly property QtObject seg: own ? segmenter : mirrorFrom.segmenterObj
    readonly property bool fxActive: fx > 0 && tracker !== null && tracker.ready && tracker.faceFound
    readonly property bool fxMesh: tracker !== null && tracker.meshActive
    readonly property int fxMs: tracker !== null ? tracker.inferenceMs : 0
    readonly property string fxError: tracker !== null ? tracker.error : ""
    readonly property bool cutout: keyEnabled || aiEnabled
    // Keying by the mask waits for a mask made since the segmenter became
    // ready: until then the picture shows whole, so a model that fails on
    // every frame does not make the facecam vanish, and an old mask never
    // keys new frames.
    property bool maskSinceReady: false
    readonly property bool aiActive: aiEnabled && seg !== null && seg.ready && maskSinceReady
    readonly property int aiMs: seg !== null ? seg.inferenceMs : 0
    readonly property string aiError: seg !== null ? seg.error : ""

    // ---- Source choice
    readonly property var qtInputs: devices.videoInputs
    // An empty choice counts as Qt's only while Qt lists a camera at all.
    readonly property bool qtHasSelected: cameraId === "" ? qtInputs.length > 0
                                                          : qtInputs.some(d => d.description === cameraId)
    readonly property bool useFake: !usePhone && dshowCam.fakeSource !== ""
    // The chosen camera, else Qt's default one, else the first that the
    // webcam element lists (a camera that only the element sees still opens).
    readonly property string selectedName: cameraId !== "" ? cameraId
                                           : devices.defaultVideoInput.description !== ""
                                             ? devices.defaultVideoInput.description
                                             : (dshowDevices.length > 0 ? dshowDevices[0] : "")
    readonly property var dshowDevices: dshowCam.devices
    readonly property bool useDshow: !usePhone && !useFake && selectedName !== ""
                                     && dshowDevices.indexOf(selectedName) >= 0
                                     && !(dshowCam.forceQtBackend && qtHasSelected)
    readonly property bool hasCamera: usePhone || useFake || qtInputs.length > 0 || dshowDevices.length > 0
    readonly property string cameraName: usePhone ? (phoneName !== "" ? phoneName : qsTr("Phone"))
                                         : useDshow ? selectedName : camera.cameraDevice.description
    readonly property bool running: own && active && visible
    readonly property bool qtWanted: active && visible && hasCamera && !useDshow && !useFake && !usePhone

    // ---- Status
    readonly property bool qtError: camera.error !== Camera.NoError
    readonly property string status: {
        if (!own)
            return mirrorFrom.status
        if (!active || !visible)
            return "idle"
        if (!hasCamera)
            return "error"
        if (usePhone)
            return phoneState === "live" ? "live" : "opening"
        if (useFake)
            return "live"
        if (useDshow)
            return dshowCam.state
        if (qtError || qtStalled)
            return "error"
        return qtGotFrame ? "live" : "opening"
    }
    readonly property bool noVideo: hasCamera && status === "error"
    readonly property string errorString: useDshow ? dshowCam.errorString
                                          : qtError ? camera.errorString
                                          : qtStalled ? qsTr("Camera is busy or not responding — try replugging it")
                                          : ""
    readonly property string statusText: {
        if (usePhone)
            return status === "live" ? qsTr("Live · %1").arg(cameraName)
                                     : qsTr("Waiting for the phone — open Camera in KORVEL Deck")
        if (!hasCamera)
            return qsTr("No camera found")
        switch (status) {
        case "live": return qsTr("Live · %1").arg(cameraName)
        case "error": return qsTr("No video from camera")
        case "opening": return qsTr("Starting camera…")
        default: return qsTr("Camera off")
        }
    }

    // ---- Chain
    readonly property QtObject afterFaceSink: aiEnabled ? segmenter.inputSink : output.videoSink
    readonly property QtObject firstSink: fx > 0 ? faceTracker.inputSink : afterFaceSink
    readonly property QtObject directOutput: (fx > 0 || aiEnabled) ? firstSink : output
    readonly property rect maskRect: seg !== null ? cropRectFor(seg.frameWidth, seg.frameHeight) : cropRectFor(0, 0)
    readonly property real cornerRadius: circle ? Math.min(width, height) / 2
                                                : Math.round(Math.min(width, height) * 0.09)

    // ---- Qt stall watch; the clock is changed in place, so that a frame
    // changes no property unless it is the first or ends a stall.
    property bool qtGotFrame: false
    property bool qtStalled: false
    readonly property var qtClock: ({ opened: 0, lastFrame: 0 })

    // The visible part of a frame of fw x fh in the box, as corners in frame
    // units: x left, y top, width right, height bottom.
    function cropRectFor(fw, fh) {
        if (!(fw > 0) || !(fh > 0) || !(width > 0) || !(height > 0))
            return Qt.rect(0, 0, 1, 1)
        const fa = fw / fh
        const ba = width / height
        if (fa > ba) {
            const vis = ba / fa
            return Qt.rect((1 - vis) / 2, 0, (1 + vis) / 2, 1)
        }
        const vis = fa / ba
        return Qt.rect(0, (1 - vis) / 2, 1, (1 + vis) / 2)
    }

    // A point of the frame (0..1) in box pixels: crop, mirror, zoom, pan, as
    // the picture layer is transformed.
    function frameToBox(p, fw, fh) {
        const r = cropRectFor(fw, fh)
        let cx = (p.x - r.x) / Math.max(0.0001, r.width - r.x)
        let cy = (p.y - r.y) / Math.max(0.0001, r.height - r.y)
        if (mirror)
            cx = 1 - cx
        cx = (cx - 0.5) * zoom + 0.5 - panX * (zoom - 1) / 2
        cy = (cy - 0.5) * zoom + 0.5 - panY * (zoom - 1) / 2
        return Qt.point(cx * width, cy * height)
    }

    // The camera after the current one in Qt's list (the first when the
    // current one is not listed); empty with fewer than two.
    function nextCameraName() {
        const names = qtInputs.map(d => d.description)
        if (names.length < 2)
            return ""
        return names[(names.indexOf(cameraName) + 1) % names.length]
    }

    onQtWantedChanged: {
        qtGotFrame = false
        qtStalled = false
        qtClock.opened = Date.now()
        qtClock.lastFrame = 0
    }
    onAiEnabledChanged: maskSinceReady = false
    onSegChanged: maskSinceReady = false

    Component.onCompleted: {
        qtClock.opened = Date.now()
        if (own && useFake)
            fakePlayer.play()
    }

    Connections {
        target: root.seg
        ignoreUnknownSignals: true
        function onReadyChanged() { root.maskSinceReady = false }
    }
    Connections {
        target: maskOut.videoSink
        function onVideoFrameChanged() {
            if (!root.maskSinceReady && root.aiEnabled && root.seg !== null && root.seg.ready)
                root.maskSinceReady = true
        }
    }
    Connections {
        target: output.videoSink
        enabled: root.qtWanted
        function onVideoFrameChanged() {
            root.qtClock.lastFrame = Date.now()
            if (!root.qtGotFrame)
                root.qtGotFrame = true
            if (root.qtStalled)
                root.qtStalled = false
        }
    }
    Timer {
        interval: 500
        repeat: true
        running: root.qtWanted
        onTriggered: {
            const now = Date.now()
            const stalled = root.qtClock.lastFrame > 0 ? now - root.qtClock.lastFrame > 3000
                                                       : now - root.qtClock.opened > 3000
            if (stalled === root.qtStalled)
                return
            root.qtStalled = stalled
            if (stalled)
                console.warn("DASMIN webcam: no video from", root.cameraName,
                             root.qtClock.lastFrame > 0 ? "(frames stopped)" : "(no frame since open)")
        }
    }

    // ---- Elements
    MediaDevices {
        id: devices
        // A camera plugged in later opens on the element's worker, not
        // through Qt's camera on this thread.
        onVideoInputsChanged: dshowCam.refreshDevices()
    }

    DshowCamera {
        id: dshowCam
        objectName: "dshowCam"
        deviceName: root.own && root.useDshow ? root.selectedName : ""
        active: root.running && root.useDshow
        videoSink: root.firstSink
        onErrorChanged: if (error !== "") console.warn("DASMIN dshow camera:", error)
    }

    MediaPlayer {
        id: fakePlayer
        objectName: "fakePlayer"
        source: root.own && root.useFake ? dshowCam.fakeSourceUrl : ""
        videoOutput: root.own && root.useFake ? root.directOutput : null
        loops: MediaPlayer.Infinite
        audioOutput: null
        onSourceChanged: if (root.own && root.useFake && root.active) play()
    }

    FaceTracker {
        id: faceTracker
        enabled: root.running && root.fx > 0
        forwardSink: root.afterFaceSink
        onErrorChanged: if (error !== "") console.warn("DASMIN face tracker:", error)
    }

    Segmenter {
        id: segmenter
        enabled: root.running && root.aiEnabled
        forwardSink: output.videoSink
        maskSink: maskOut.videoSink
        onErrorChanged: if (error !== "") console.warn("DASMIN segmenter:", error)
    }

    SinkMirror {
        source: root.own ? null : root.mirrorFrom.outputSink
        target: output.videoSink
    }
    SinkMirror {
        source: root.own ? null : root.mirrorFrom.maskOutSink
        target: maskOut.videoSink
    }
    SinkMirror {
        source: root.running && root.usePhone ? root.phoneSink : null
        target: root.own && root.usePhone ? root.firstSink : null
    }

    CaptureSession {
        videoOutput: !root.own || root.usePhone ? null : root.directOutput
        camera: Camera {
            id: camera
            objectName: "camera"
            active: root.running && root.hasCamera && !root.useDshow && !root.useFake && !root.usePhone
            cameraDevice: {
                if (root.cameraId !== "") {
                    const found = root.qtInputs.find(d => d.description === root.cameraId)
                    if (found !== undefined)
                        return found
                }
                return devices.defaultVideoInput
            }
            onErrorOccurred: (error, errorString) => console.warn("DASMIN webcam error:", error, errorString)
        }
    }

    // The segmenter's mask, drawn into a 256 x 256 texture for the keying
    // shader; never shown.
    VideoOutput {
        id: maskOut
        width: 256
        height: 256
        fillMode: VideoOutput.Stretch
    }
    ShaderEffectSource {
        id: maskSource
        sourceItem: maskOut
        hideSource: true
        live: true
        visible: false
    }

    // ---- Visual tree, back to front
    // The picture, mirrored, zoomed and panned, clipped to the box; drawn
    // only through zoomSource.
    Item {
        id: zoomLayer
        anchors.fill: parent
        clip: true

        VideoOutput {
            id: output
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
            transform: [
                Scale {
                    origin.x: output.width / 2
                    xScale: root.mirror ? -1 : 1
                },
                Scale {
                    origin.x: output.width / 2
                    origin.y: output.height / 2
                    xScale: root.zoom
                    yScale: root.zoom
                },
                Translate {
                    x: -root.panX * output.width * (root.zoom - 1) / 2
                    y: -root.panY * output.height * (root.zoom - 1) / 2
                }
            ]
        }
    }
    ShaderEffectSource {
        id: zoomSource
        anchors.fill: parent
        sourceItem: zoomLayer
        hideSource: true
        live: true
        visible: false
    }

    Item {
        id: videoHolder
        anchors.fill: parent
        opacity: root.frameOpacity
        layer.enabled: true
        layer.effect: ThresholdMask {
            maskSource: maskItem
            threshold: 0.5
            spread: 1.0
        }

        Rectangle {
            id: placeholder
            objectName: "placeholder"
            anchors.fill: parent
            color: Theme.surface
            visible: !root.cutout || root.status !== "live"

            Text {
                id: placeholderText
                objectName: "placeholderText"
                anchors.centerIn: parent
                width: parent.width - 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.textMuted
                font.pixelSize: Theme.fontCaption
                visible: !root.hasCamera || root.status !== "live"
                text: {
                    if (root.usePhone)
                        return qsTr("Waiting for the phone\nOpen Camera in KORVEL Deck")
                    if (!root.hasCamera)
                        return qsTr("No camera found")
                    if (root.noVideo)
                        return qsTr("No video from camera") + (root.errorString !== "" ? "\n" + root.errorString : "")
                    return qsTr("Starting camera…")
                }
            }
        }

        ShaderEffect {
            id: keyed
            objectName: "keyed"
            anchors.fill: parent
            property variant source: zoomSource
            property variant mask: maskSource
            property color keyColor: root.keyColor
            property vector4d maskRect: Qt.vector4d(root.maskRect.x, root.maskRect.y,
                                                    root.maskRect.width, root.maskRect.height)
            property vector2d pan: Qt.vector2d(root.panX, root.panY)
            property real tolerance: root.keyTolerance
            property real softness: root.aiActive ? Math.max(0.02, root.keyTolerance * 0.5) : root.keySoftness
            property real mode: root.aiActive ? 2 : root.keyEnabled ? 1 : 0
            property real mirror: root.mirror ? 1 : 0
            property real zoom: root.zoom
            property real aiThreshold: root.aiThreshold
            fragmentShader: root.cutout ? "res/shaders/facecam.frag.qsb" : ""
            onStatusChanged: if (status === ShaderEffect.Error) console.warn("DASMIN facecam shader error:", log)
        }

        // The face effects draw here.
        Item {
            id: fxLayer
            objectName: "fxLayer"
            anchors.fill: parent
        }
    }

    // The shape: the holder shows where this is opaque.
    Item {
        id: maskItem
        anchors.fill: parent
        visible: false
        layer.enabled: true

        Rectangle {
            anchors.fill: parent
            radius: root.cornerRadius
            color: "black"
        }
    }

    Rectangle {
        id: border
        objectName: "border"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
        opacity: root.frameOpacity
        visible: !root.cutout
    }
}
