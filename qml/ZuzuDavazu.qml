import QtQuick
import QtQuick.Layouts
import Qt.labs.settings
import Korvel
import "TimelineModel.js" as TimelineModel
import "TimelineStrip.js" as TimelineStrip

// The Clip Studio timeline of a page's edit: the whole clip from t0 to t1,
// the part v0 .. v1 its lanes show at the current zoom, the operations that
// zoom, pan, fit and follow that view, the order of the lanes and the video
// facts of the clip. Its rows (the add bar, the ruler row, the lanes and the
// navigation row) take it as `st`; every edit they make goes to the page.
// It also holds the clip's contact sheet and scrub frames (TimelineSheet),
// the hover card over the video lane and the drop of files as layers.
Item {
    id: st

    required property var page

    readonly property var g: page ? page.g : null
    readonly property var studio: g && g.studio ? g.studio : null
    readonly property real t0: 0
    readonly property real t1: TimelineModel.end(page ? page.selDur : 0)
    readonly property real span: t1 - t0
    readonly property int headW: TimelineModel.kHeadW
    readonly property bool narrow: width < TimelineModel.kNarrowW
    readonly property int rowH: TimelineModel.kRowH
    readonly property int stereoH: TimelineModel.kStereoH
    readonly property int videoH: TimelineModel.kVideoH
    property real zoom: 1
    property real v0: t0
    readonly property real maxZoom: TimelineModel.maxZoom(span)
    readonly property real vspan: span / zoom
    readonly property real v1: v0 + vspan
    readonly property real laneW: Math.max(1, width - headW - 2)
    readonly property string zoomText: TimelineModel.zoomText(zoom)
    // The clip's facts, read from its file (which blocks) only while the
    // page edits it: the Gallery page's timeline, hidden, asks nothing.
    readonly property var vinfo: !!page && page.editing && page.hasSel && !!g && !!studio
                                 ? studio.mediaInfo(g.localPath(page.selId)) : null
    readonly property string vinfo1: TimelineModel.vinfo1(vinfo)
    readonly property string vinfo2: page ? TimelineModel.vinfo2(vinfo, page.fmt, page.sizeText) : ""
    readonly property var rows: page ? TimelineModel.rows(page.layers, page.waves, l => page.isVisualLayer(l)) : []
    readonly property int stereoRows: page ? TimelineModel.stereoRows(rows, r => page.rowStereo(r)) : 0

    implicitHeight: TimelineModel.height(addBar.implicitHeight, rows.length, stereoRows)

    Settings {
        id: studioPrefs
        category: "studio"
        property bool follow: true
    }
    property alias studioPrefs: studioPrefs

    function view() { return { zoom: zoom, v0: v0 } }
    function apply(v) {
        zoom = v.zoom
        if (v.v0 !== v0)
            v0 = v.v0
    }

    function tx(ms) { return (ms - v0) / vspan }
    function clampView() {
        const v = TimelineModel.clampV0(v0, t0, t1, vspan)
        if (v !== v0)
            v0 = v
    }
    function setZoom(z, anchorMs) {
        const anchor = anchorMs === undefined ? TimelineModel.defaultAnchor(page.player.position, v0, vspan) : anchorMs
        apply(TimelineModel.zoomed(view(), z, anchor, t0, t1))
    }
    function zoomAtPx(delta, px) { apply(TimelineModel.wheelZoomed(view(), delta, px, laneW, t0, t1)) }
    function panBy(frac) {
        const v = TimelineModel.panned(view(), frac, t0, t1)
        if (v !== v0)
            v0 = v
    }
    function fit() {
        zoom = 1
        v0 = t0
    }
    function follow() {
        const v = TimelineModel.followed(view(), page.player.position, page.playing, studioPrefs.follow, hbar.mode !== "",
                                         t0, t1)
        if (v !== null)
            v0 = v
    }
    onSpanChanged: apply(TimelineModel.respanned(view(), t0, t1))

    Connections {
        target: st.page ? st.page.player : null
        function onPositionChanged() { st.follow() }
    }

    Shortcut {
        sequence: "="
        enabled: st.page.live && st.visible && st.page.editing
        onActivated: st.setZoom(st.zoom * 1.5)
    }
    Shortcut {
        sequence: "-"
        enabled: st.page.live && st.visible && st.page.editing
        onActivated: st.setZoom(st.zoom / 1.5)
    }
    Shortcut {
        sequence: "\\"
        enabled: st.page.live && st.visible && st.page.editing
        onActivated: st.fit()
    }

    // --- the contact sheet, the scrub frames and the hover time
    property real hoverMs: -1
    property real hoverX: 0
    property real hoverLaneY: 0
    readonly property real testHover: studio ? TimelineStrip.testHover(studio.testFile("hover")) : -1
    readonly property string thumbBase: page && page.hasSel && g ? TimelineStrip.frameBase(g.localPath(page.selId)) : ""
    property string stripUrl: ""
    property int stripCount: 0
    property int stripCols: 1
    property double stripFps: 1
    property double stripStart: 0
    property int stripTileW: 0
    property int stripTileH: 0
    readonly property real clipDur: page && page.selDur > 0 ? page.selDur : 0
    readonly property string stripKey: page ? TimelineStrip.stripKey(page.selId, page.editing, page.hasSel, clipDur)
                                            : ""
    property string scrubDir: ""
    property int scrubCount: 0
    property double scrubFps: 1
    property double scrubStart: 0
    readonly property int stripIdx: hoverMs < 0 ? 0 : stripIndexAt(hoverMs)

    function stripIndexAt(ms) { return TimelineStrip.indexAt(ms, stripCount, stripStart, stripFps, 0) }
    function scrubIndexAt(ms) { return TimelineStrip.indexAt(ms, scrubCount, scrubStart, scrubFps, -1) }
    function hoverAt(ms, x, laneY) {
        hoverMs = TimelineStrip.hoverMs(ms)
        hoverX = x
        hoverLaneY = laneY
    }

    TimelineSheet {
        id: sheet
        st: st
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        TimelineAddBar {
            id: addBar
            objectName: "addBar"
            st: st
            Layout.fillWidth: true
        }
        TimelineRulerRow {
            objectName: "rulerRow"
            st: st
            Layout.fillWidth: true
            Layout.preferredHeight: 38
        }
        TimelineLanes {
            id: lanesView
            objectName: "lanesView"
            st: st
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        // The bottom row: back and forward, the range and Follow under the
        // heads, the overview bar under the lanes.
        Item {
            objectName: "navPlace"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            TimelineNavRow {
                objectName: "navLeft"
                st: st
            }
            TimelineOverview {
                id: hbar
                objectName: "hbar"
                st: st
                x: st.headW + 2
                width: parent.width - x
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    TimelineHoverTip {
        objectName: "hoverLayer"
        st: st
        anchors.fill: parent
        z: 99
    }

    // Files dropped anywhere on the timeline become layers.
    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        onDropped: drop => {
            if (drop.hasUrls)
                sheet.addDropped(drop.urls)
            drop.accept()
        }
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: "Studio layers " + (page && page.layers ? page.layers.length : 0)
}
