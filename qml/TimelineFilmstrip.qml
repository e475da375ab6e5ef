import QtQuick
import Korvel
import "TimelineStrip.js" as TimelineStrip

// The lowest layer of a lane area of the timeline `st`: on the video row,
// the filmstrip cut from the clip's contact sheet (tiles laid on a grid of
// clip time, so that each picture stands under the time it shows) or, until
// the sheet is there, eight frames decoded one by one. Fills the lane area;
// `row` is the lane row (its `info` names the row).
Item {
    id: strip

    required property var st
    required property var row
    // What the strip reads of the timeline; nothing once the page is gone.
    readonly property bool live: !!st && !!st.page
    readonly property bool videoRow: live && !!row && !!row.info && row.info.kind === "video"
    readonly property bool hasSel: live && st.page.hasSel
    readonly property bool shownSt: live && st.visible
    readonly property string url: live ? st.stripUrl : ""
    readonly property string base: live ? st.thumbBase : ""
    readonly property real t0: live ? st.t0 : 0
    readonly property real v0: live ? st.v0 : 0
    readonly property real vspan: live ? st.vspan : 1
    readonly property var sheet: live ? { count: st.stripCount, cols: st.stripCols, tileW: st.stripTileW,
                                          tileH: st.stripTileH, startMs: st.stripStart, fps: st.stripFps }
                                      : { count: 0, cols: 1, tileW: 0, tileH: 0, startMs: 0, fps: 1 }

    anchors.fill: parent

    Item {
        id: film
        objectName: "film"
        x: 2
        y: 2
        width: Math.max(0, strip.width - 4)
        height: Math.max(0, strip.height - 4)
        clip: true
        readonly property bool shown: strip.videoRow && strip.url !== "" && strip.sheet.tileW > 0
                                      && strip.shownSt
        readonly property var f: TimelineStrip.film(width, height, strip.sheet, strip.t0, strip.v0, strip.vspan)
        readonly property real tw: f.tw
        readonly property real tDur: f.tDur
        readonly property int k0: f.k0
        readonly property real k: f.k
        visible: shown

        Repeater {
            objectName: "tiles"
            model: film.shown ? film.f.n : 0

            Item {
                id: tile
                required property int index
                readonly property var t: TimelineStrip.tile(film.f, index, strip.sheet, strip.t0, strip.v0, strip.vspan,
                                                            film.width)
                readonly property real ms: t.ms
                readonly property int idx: t.idx
                x: t.x
                width: film.tw
                height: film.height
                clip: true

                Image {
                    objectName: "tilePicture"
                    source: strip.url
                    asynchronous: true
                    smooth: true
                    mipmap: true
                    x: tile.t.px
                    y: tile.t.py
                    width: strip.sheet.cols * strip.sheet.tileW * film.k
                    height: TimelineStrip.rows(strip.sheet.count, strip.sheet.cols) * strip.sheet.tileH * film.k
                }
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Qt.rgba(0, 0, 0, 0.35)
                }
            }
        }
    }

    // The eight frames before the sheet, asked for only while they show.
    Row {
        id: fallback
        objectName: "fallbackFrames"
        x: 2
        y: 2
        width: Math.max(0, strip.width - 4)
        height: Math.max(0, strip.height - 4)
        readonly property bool shown: strip.videoRow && !film.shown && strip.shownSt
        visible: strip.videoRow && !film.shown

        Repeater {
            objectName: "fallbackImages"
            model: strip.videoRow && strip.hasSel ? TimelineStrip.kFallbackFrames : 0

            Image {
                required property int index
                width: strip.width / TimelineStrip.kFallbackFrames
                height: strip.height - 4
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize.height: 60
                clip: true
                source: fallback.shown && strip.base !== ""
                        ? strip.base + TimelineStrip.fallbackMs(index, strip.v0, strip.vspan) : ""
            }
        }
    }
}
