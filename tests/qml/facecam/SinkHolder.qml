// A video sink that the tests push frames into (a phone camera's, for
// instance).
import QtQuick
import QtMultimedia

VideoOutput {
    readonly property QtObject sink: videoSink
    width: 1
    height: 1
    visible: false
}
