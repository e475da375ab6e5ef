import QtQuick
import Korvel
import "TimelineStrip.js" as TimelineStrip

// The contact sheet and the scrub frames of the clip the timeline `st`
// edits: asked for 300 ms after the last change of the clip's key (its id
// and whole length), taken from the engine for that key alone, and the
// timeline's drop of files, which go to the page as layers. A render still
// running when the key changes (another clip, the editor closed) or the
// timeline goes is stopped: nobody would see its pictures.
Item {
    id: sheet
    objectName: "timelineSheet"

    required property var st
    // The key the latest request was made for: a result is the sheet of the
    // clip in view only while the timeline's key still is this one (a sheet
    // of the catalogue's length arriving after the player reported its own,
    // or after the editor closed, belongs to no key any more).
    property string askedKey: ""
    // The engine's number of that request and the engine asked (0 and null
    // when no render of this timeline may still run).
    property int askedRequest: 0
    property QtObject askedEngine: null

    function dropAsked() {
        if (askedEngine && askedRequest > 0)
            askedEngine.dropStrip(askedRequest)
        askedRequest = 0
        askedEngine = null
    }

    Timer {
        id: stripTimer
        objectName: "stripTimer"
        interval: 300
        onTriggered: {
            const st = sheet.st
            if (!st.studio || !st.page.hasSel)
                return
            sheet.askedKey = st.stripKey
            sheet.askedEngine = st.studio
            sheet.askedRequest = st.studio.hoverStrip(st.page.selId, 0, Math.round(st.clipDur))
        }
    }

    Connections {
        target: sheet.st
        function onStripKeyChanged() {
            const st = sheet.st
            sheet.dropAsked()
            st.stripUrl = ""
            st.scrubDir = ""
            st.fit()
            if (st.stripKey !== "")
                stripTimer.restart()
            else
                stripTimer.stop()
        }
    }

    // A timeline made while its page already edits asks at once as well.
    Component.onCompleted: {
        if (st.stripKey !== "")
            stripTimer.restart()
    }
    Component.onDestruction: dropAsked()

    function current(id) {
        return id === st.page.selId && askedKey !== "" && askedKey === st.stripKey
    }

    Connections {
        target: sheet.st.studio
        function onStripReady(id, url, count, cols, fps, startMs, tileW, tileH) {
            if (!sheet.current(id))
                return
            const st = sheet.st
            st.stripCount = count
            st.stripCols = cols
            st.stripFps = fps
            st.stripStart = startMs
            st.stripTileW = tileW
            st.stripTileH = tileH
            st.stripUrl = url
        }
        function onScrubReady(id, dirUrl, count, fps, startMs) {
            if (!sheet.current(id))
                return
            const st = sheet.st
            st.scrubCount = count
            st.scrubFps = fps
            st.scrubStart = startMs
            st.scrubDir = dirUrl
        }
    }

    // Dropped URLs in their order: local files to the page (which says
    // which of them it cannot use), anything else refused here.
    function addDropped(urls) {
        for (let i = 0; i < urls.length; ++i) {
            const url = String(urls[i])
            if (TimelineStrip.isLocalFile(url))
                st.page.addMedia(url, "auto")
            else
                st.page.showToast(qsTr("Can't use %1").arg(TimelineStrip.urlName(url)))
        }
    }
}
