// The webcam-card settings as the Facecam page sees them, at their defaults,
// with every write logged as [property, value]. A file URL written to
// `imagePath` is kept as its local path, as the real settings keep it.
import QtQml

QtObject {
    id: cam

    property string device: ""
    property bool mirror: true
    property bool circle: false
    property real zoom: 1.0
    property real keyTolerance: 0.25
    property int fx: 0
    property int background: 0
    property int source: 0
    property string imagePath: ""
    property real panX: 0
    property real panY: 0
    readonly property url imageUrl: imagePath === "" ? "" : "file://" + imagePath
    readonly property bool imageAnimated: /\.(gif|webp)$/i.test(imagePath)

    property var writes: []
    signal changed()

    function note(name, value) {
        writes = writes.concat([[name, value]])
        changed()
    }

    onDeviceChanged: note("device", device)
    onMirrorChanged: note("mirror", mirror)
    onCircleChanged: note("circle", circle)
    onZoomChanged: note("zoom", zoom)
    onKeyToleranceChanged: note("keyTolerance", keyTolerance)
    onFxChanged: note("fx", fx)
    onBackgroundChanged: note("background", background)
    onSourceChanged: note("source", source)
    onImagePathChanged: {
        if (imagePath.startsWith("file://")) {
            imagePath = decodeURIComponent(imagePath.substring(7))
            return
        }
        note("imagePath", imagePath)
    }
}
