import QtQuick
import QtQuick.Controls
import Korvel

// The lanes of the timeline under the ruler, one row for each of st.rows,
// scrolling up and down. The wheel zooms (Ctrl) and pans (Shift, or the
// horizontal wheel) the timeline's view; the plain vertical wheel scrolls.
Flickable {
    id: lanesView

    required property var st

    clip: true
    contentWidth: width
    contentHeight: laneCol.height
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "lanesScroll"
    }

    Column {
        id: laneCol
        objectName: "laneCol"
        width: lanesView.width
        spacing: 2

        Repeater {
            objectName: "laneRows"
            // A list equal to the last one (an edit of a layer) makes no new
            // rows, so a level dragged on a layer's head keeps its slider.
            model: lanesView.st ? lanesView.st.rows : []
            TimelineLaneRow {
                required property var modelData
                st: lanesView.st
                info: modelData
                width: laneCol.width
            }
        }
    }

    WheelHandler {
        objectName: "lanesZoomWheel"
        target: null
        acceptedModifiers: Qt.ControlModifier
        onWheel: event => lanesView.st.zoomAtPx(event.angleDelta.y, point.position.x - lanesView.st.headW - 2)
    }
    WheelHandler {
        objectName: "lanesPanWheel"
        target: null
        acceptedModifiers: Qt.ShiftModifier
        onWheel: event => lanesView.st.panBy(-(event.angleDelta.y + event.angleDelta.x) / 120 * 0.1)
    }
    // The horizontal wheel without a modifier. A wheel handler would take
    // the plain vertical wheel as well, which the view scrolls with; this
    // area behind the rows passes it on.
    MouseArea {
        objectName: "lanesSideWheel"
        z: -1
        width: lanesView.width
        height: Math.max(laneCol.height, lanesView.height)
        acceptedButtons: Qt.NoButton
        onWheel: wheel => {
            if (wheel.modifiers !== Qt.NoModifier || wheel.angleDelta.x === 0)
                wheel.accepted = false
            else
                lanesView.st.panBy(-wheel.angleDelta.x / 120 * 0.1)
        }
    }
}
