// Test double of a facecam view as its mirrors read it: a status, published
// sinks whose frames the tests push, and stand-ins of the face tracker and
// the segmenter.
import QtQuick
import QtMultimedia

Item {
    property string status: "live"
    readonly property QtObject outputSink: outputHolder.videoSink
    readonly property QtObject maskOutSink: maskHolder.videoSink
    readonly property QtObject trackerObj: QtObject {
        property bool ready: true
        property bool faceFound: false
        property bool meshActive: false
        property int inferenceMs: 7
        property string error: ""
        property int frameWidth: 0
        property int frameHeight: 0
        // The face, in frame coordinates (0..1), and the head's pose.
        property point leftEye: Qt.point(0, 0)
        property point rightEye: Qt.point(0, 0)
        property point eyeOuterL: Qt.point(0, 0)
        property point eyeOuterR: Qt.point(0, 0)
        property point nose: Qt.point(0, 0)
        property point noseBridge: Qt.point(0, 0)
        property point mouth: Qt.point(0, 0)
        property point mouthL: Qt.point(0, 0)
        property point mouthR: Qt.point(0, 0)
        property point forehead: Qt.point(0, 0)
        property point chin: Qt.point(0, 0)
        property real faceWidth: 0
        property real yaw: 0
        property real pitch: 0
    }
    readonly property QtObject segmenterObj: QtObject {
        property bool ready: true
        property int frameWidth: 320
        property int frameHeight: 240
        property int inferenceMs: 9
        property string error: ""
    }
    visible: false

    VideoOutput { id: outputHolder; width: 1; height: 1 }
    VideoOutput { id: maskHolder; width: 1; height: 1 }
}
