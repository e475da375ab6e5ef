import QtQuick
import Korvel

// One lane of the timeline: its head on the left and its lane area, on
// which the waveform of a source lane is drawn, to the right. `info` is the
// lane row ({kind "layer" with i, "video", "source" with k, or "master"});
// everything else is read from the page through its row functions.
Item {
    id: laneRow

    required property var st
    required property var info
    // (The view and the page may go first when the timeline is taken down.)
    readonly property var page: st ? st.page : null

    readonly property var ly: info.kind === "layer" && page && page.layers ? page.layers[info.i] || null : null
    readonly property bool selected: !!page && ((info.kind === "layer" && page.selLayer === info.i)
                                                || (info.kind === "source" && page.selSource === info.k))
    readonly property bool stereo: !!page && page.rowStereo(info)
    // Read again on every change of the mix or the layers.
    readonly property var chan: page ? page.chanOf(info) : ({ l: true, r: true, bal: 0, mode: "stereo" })

    height: !st ? 0 : info.kind === "video" ? st.videoH : info.kind === "source" && stereo ? st.stereoH : st.rowH

    TimelineLaneHead {
        id: head
        objectName: "head"
        row: laneRow
        width: laneRow.st ? laneRow.st.headW : 0
        height: laneRow.height
    }

    Rectangle {
        id: lane
        objectName: "lane"
        x: head.width + 2
        width: laneRow.width - x
        height: laneRow.height
        radius: 8
        color: "#0f141b"
        border.width: 1
        border.color: Theme.border
        clip: true

        // The film area of the video lane, under everything else.
        TimelineFilmstrip {
            st: laneRow.st
            row: laneRow
        }

        Loader {
            objectName: "waveLoader"
            anchors.fill: parent
            active: laneRow.info.kind === "source"
            sourceComponent: TimelineWaveform {
                row: laneRow
            }
        }

        // The layer blocks, the shading outside the range, the Start and
        // End lines and the playhead, over the waveform.
        TimelineLaneOver {
            st: laneRow.st
            row: laneRow
        }
    }
}
