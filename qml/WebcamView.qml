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

    Camera {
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
    // Qt's capture session runs a media pipeline of its own from the moment
    // it exists, camera or not: it exists only while Qt's camera is used, so
    // that the many copies of the facecam that never open Qt's camera cost
    // nothing.
    Loader {
        active: root.own && root.qtWanted
        sourceComponent: CaptureSession {
            videoOutput: root.directOutput
            camera: camera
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

        // The face effects: stickers placed on the tracked face's points,
        // mapped into the box as the picture is (crop, mirror, zoom, pan).
        Item {
            id: fxLayer
            objectName: "fxLayer"
            anchors.fill: parent
            visible: root.fx > 0

            readonly property QtObject t: root.tracker
            readonly property int fw: t ? t.frameWidth : 0
            readonly property int fh: t ? t.frameHeight : 0
            function map(p) { return root.frameToBox(p || Qt.point(0, 0), fw, fh) }

            readonly property point eL: t ? map(t.leftEye) : map()
            readonly property point eR: t ? map(t.rightEye) : map()
            readonly property point eOL: t ? map(t.eyeOuterL) : map()
            readonly property point eOR: t ? map(t.eyeOuterR) : map()
            readonly property point nose: t ? map(t.nose) : map()
            readonly property point bridge: t ? map(t.noseBridge) : map()
            readonly property point lipTop: t ? map(t.mouth) : map()
            readonly property point mL: t ? map(t.mouthL) : map()
            readonly property point mR: t ? map(t.mouthR) : map()
            readonly property point forehead: t ? map(t.forehead) : map()
            readonly property point chin: t ? map(t.chin) : map()

            // Box pixels per frame width after crop and zoom.
            readonly property real unit: Math.abs(root.frameToBox(Qt.point(1, 0.5), fw, fh).x
                                                  - root.frameToBox(Qt.point(0, 0.5), fw, fh).x)
            readonly property real faceW: Math.max(16, (t ? t.faceWidth : 0) * unit)
            readonly property real eyeSpan: Math.max(8, Math.hypot(eOR.x - eOL.x, eOR.y - eOL.y))
            readonly property real mouthW: Math.max(8, Math.hypot(mR.x - mL.x, mR.y - mL.y))
            readonly property real cxEyes: (eL.x + eR.x) / 2
            readonly property real cyEyes: (eL.y + eR.y) / 2
            readonly property point eyes: Qt.point(cxEyes, cyEyes)
            // Measured on the mapped eyes, left to right on screen, so it is
            // right whether or not the picture is mirrored.
            readonly property real roll: {
                const a = eL.x <= eR.x ? eL : eR
                const b = eL.x <= eR.x ? eR : eL
                return Math.atan2(b.y - a.y, b.x - a.x) * 180 / Math.PI
            }
            readonly property real yaw: t ? (root.mirror ? -t.yaw : t.yaw) : 0
            readonly property real pitch: t ? t.pitch : 0
            readonly property bool on: root.fxActive

            function has(id) {
                const f = root.fx
                return f === id || (f === 6 && (id === 1 || id === 2 || id === 4))
                    || (f === 13 && (id === 12 || id === 14))
            }
            function along(p, q, k) {
                return Qt.point(p.x + (q.x - p.x) * k, p.y + (q.y - p.y) * k)
            }
            // A picture of the folder "fx" beside the program, as a local-file
            // URL (three slashes before a Linux path and before a drive).
            function fileUrl(name) {
                const path = dshowCam.appDir + "/fx/" + name
                return (path.startsWith("/") ? "file://" : "file:///") + path
            }

            // Every sticker takes the layer's face and pose.
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx1"
                enabledFx: fxLayer.has(1)
                source: "res/fx/sunglasses.svg"
                asynchronous: true
                sourceSize: Qt.size(900, 330)
                aspect: 300 / 110
                spriteW: fxLayer.eyeSpan * 1.55
                anchor: fxLayer.eyes
                ax: 0.5
                ay: 58 / 110
                yawGain: 1
                pitchGain: 1
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx2"
                enabledFx: fxLayer.has(2)
                source: "res/fx/mustache.svg"
                asynchronous: true
                sourceSize: Qt.size(600, 200)
                aspect: 300 / 100
                spriteW: fxLayer.mouthW * 1.35
                anchor: fxLayer.along(fxLayer.nose, fxLayer.lipTop, 0.6)
                ax: 0.5
                ay: 0.5
                yawGain: 1
                pitchGain: 1
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx3"
                enabledFx: fxLayer.has(3)
                source: "res/fx/clown-nose.svg"
                asynchronous: true
                sourceSize: Qt.size(200, 200)
                aspect: 1
                spriteW: fxLayer.faceW * 0.26
                anchor: fxLayer.nose
                ax: 0.5
                ay: 0.5
                yawGain: 0
                pitchGain: 0
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx4"
                enabledFx: fxLayer.has(4)
                source: "res/fx/crown.svg"
                asynchronous: true
                sourceSize: Qt.size(600, 320)
                aspect: 300 / 160
                spriteW: fxLayer.faceW * 0.9
                anchor: fxLayer.along(fxLayer.chin, fxLayer.forehead, 1.18)
                ax: 0.5
                ay: 150 / 160
                yawGain: 0.6
                pitchGain: 0.6
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx5"
                enabledFx: fxLayer.has(5)
                source: "res/fx/mask.svg"
                asynchronous: true
                sourceSize: Qt.size(600, 400)
                aspect: 300 / 200
                spriteW: fxLayer.faceW * 1.05
                anchor: fxLayer.along(fxLayer.bridge, fxLayer.nose, 0.5)
                ax: 0.5
                ay: 20 / 200
                yawGain: 1
                pitchGain: 1
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx7"
                enabledFx: fxLayer.has(7)
                source: "res/fx/samurai.svg"
                asynchronous: true
                sourceSize: Qt.size(600, 440)
                aspect: 300 / 220
                spriteW: fxLayer.faceW * 1.08
                anchor: fxLayer.along(fxLayer.bridge, fxLayer.nose, 0.35)
                ax: 0.5
                ay: 30 / 220
                yawGain: 1
                pitchGain: 1
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx8"
                enabledFx: fxLayer.has(8)
                source: "res/fx/ninja.svg"
                asynchronous: true
                sourceSize: Qt.size(600, 600)
                aspect: 1
                spriteW: fxLayer.faceW * 1.25
                anchor: fxLayer.eyes
                ax: 0.5
                ay: 120 / 300
                yawGain: 0.8
                pitchGain: 0.8
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx9"
                enabledFx: fxLayer.has(9)
                source: "res/fx/ghost.svg"
                asynchronous: true
                sourceSize: Qt.size(600, 600)
                aspect: 1
                spriteW: fxLayer.faceW * 1.22
                anchor: fxLayer.eyes
                ax: 0.5
                ay: 112 / 300
                yawGain: 0.85
                pitchGain: 0.85
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx10"
                enabledFx: fxLayer.has(10)
                source: "res/fx/kabuto.svg"
                asynchronous: true
                sourceSize: Qt.size(800, 840)
                aspect: 400 / 420
                spriteW: fxLayer.faceW * 400 / 150
                anchor: fxLayer.eyes
                ax: 0.5
                ay: 232 / 420
                yawGain: 0.7
                pitchGain: 0.7
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx11"
                enabledFx: fxLayer.has(11)
                source: enabledFx ? fxLayer.fileUrl("samurai_photo.png") : ""
                asynchronous: true
                missingText: "DASMIN photo fx missing:"
                sourceSize: Qt.size(1059, 1714)
                aspect: 1059 / 1714
                spriteW: fxLayer.faceW / 0.50
                anchor: fxLayer.eyes
                ax: 0.5
                ay: 0.535
                yawGain: 0.75
                pitchGain: 0.75
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx12"
                enabledFx: fxLayer.has(12)
                source: enabledFx ? fxLayer.fileUrl("jin_mask.png") : ""
                asynchronous: true
                missingText: "DASMIN jin mask missing:"
                sourceSize: Qt.size(820, 600)
                aspect: 1.3396
                spriteW: fxLayer.faceW * 1.310
                anchor: fxLayer.eyes
                ax: 0.489
                ay: 0.218
                yawGain: 0.85
                pitchGain: 0.85
            }
            FaceSprite {
                faceOn: fxLayer.on
                yaw: fxLayer.yaw
                pitch: fxLayer.pitch
                roll: fxLayer.roll
                objectName: "fx14"
                enabledFx: fxLayer.has(14)
                source: enabledFx ? fxLayer.fileUrl("jin_band.png") : ""
                asynchronous: true
                missingText: "DASMIN jin band missing:"
                sourceSize: Qt.size(950, 320)
                aspect: 2.9000
                spriteW: fxLayer.faceW * 1.502
                anchor: fxLayer.along(fxLayer.eyes, fxLayer.forehead, 0.62)
                ax: 0.397
                ay: 0.391
                yawGain: 0.7
                pitchGain: 0.7
            }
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
