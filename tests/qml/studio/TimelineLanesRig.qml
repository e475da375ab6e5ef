import QtQuick
import Korvel

// Stand-in lane rows for the timeline `st`'s lane documents: a vertically
// scrolling list (as the lanes view is) made as a child of the timeline and
// laid over the place of its lanes, under the ruler row, with one row per
// entry of `infos` (its `info`, `ly` and `selected`), each with a lane area
// `laneW` wide that holds the filmstrip and the lane's blocks and marks.
// Row n's lane area is `laneAt(n)`.
Flickable {
    id: list

    required property var st
    property var infos: [{ kind: "video" }]
    property real laneW: 1004

    // The timeline's ruler row, which the list stands under.
    property Item ruler: null
    y: ruler ? ruler.y + ruler.height + 6 : 0
    width: st.width
    // (The navigation row below: 40 px and the spacing.)
    height: Math.max(0, st.height - y - 46)
    z: 1
    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: rows.height + 400

    function laneAt(n) { return rowRep.itemAt(n).lane }

    Column {
        id: rows
        spacing: 2

        Repeater {
            id: rowRep
            model: list.infos

            Item {
                id: row
                required property var modelData
                readonly property var info: modelData
                readonly property var ly: info.kind === "layer" ? list.st.page.layers[info.i] || null : null
                readonly property bool selected: info.kind === "layer" && list.st.page.selLayer === info.i
                readonly property alias lane: lane
                width: list.st.headW + 2 + list.laneW
                height: info.kind === "video" ? list.st.videoH : list.st.rowH

                Rectangle {
                    id: lane
                    x: list.st.headW + 2
                    width: list.laneW
                    height: parent.height
                    radius: 8
                    color: "#0f141b"
                    border.width: 1
                    border.color: Theme.border
                    clip: true

                    TimelineFilmstrip { st: list.st; row: row }
                    TimelineLaneOver { st: list.st; row: row }
                }
            }
        }
    }
}
