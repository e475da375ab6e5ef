import QtQuick

// A job's progress bar in the side panel: a 6 px track with an accent fill
// from its left edge; the fill's width follows `value` (0 to 1) with a
// short animation.
Rectangle {
    id: bar

    property real value: 0

    implicitHeight: 6
    radius: 3
    color: Theme.surfaceRaised

    Rectangle {
        objectName: "fill"
        height: parent.height
        radius: 3
        color: Theme.accent
        width: bar.width * Math.max(0, Math.min(1, bar.value))
        Behavior on width {
            NumberAnimation { duration: Theme.durFast }
        }
    }
}
