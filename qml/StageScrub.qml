import QtQuick
import Korvel
import "StageView.js" as StageView

// The editor's picture of the playhead while the clip does not play, in
// three layers: the playhead's tile of the contact sheet, which follows
// every move with nothing to load; the sharp frame made in advance, shown by
// a pair of images that take turns (the back one loads while the front one
// stays up); and the exact frame decoded from the file once the playhead has
// rested for 80 ms, faded in over the other two and out again at the next
// move. The sheet and the frame folder come from the timeline (`strip`).
Item {
    id: scrub

    required property var page
    // The timeline that holds the clip's contact sheet and scrub frames.
    property var strip: page ? page.studioView : null

    readonly property bool on: !!page && page.editing === true && page.selVideo === true && page.playing !== true
                               && !!page.g
    // The playhead as the page shows it: it follows a drag at once, also
    // while the player's seek is still under way.
    readonly property real posMs: page ? StageView.round(page.headMs) : 0
    readonly property real stripAr: StageView.stripAr(proxySheet.status === Image.Ready,
                                                      proxySheet.implicitWidth, proxySheet.implicitHeight,
                                                      strip ? strip.stripCount : 0, strip ? strip.stripCols : 1)
    readonly property real ar: stripAr > 0 ? stripAr
                               : StageView.mediaAr(!!page && page.hasSel, page && page.hasSel ? page.sel.mediaWidth : 0,
                                                   page && page.hasSel ? page.sel.mediaHeight : 0)
    readonly property var box: StageView.frameBox(width, height, ar)
    readonly property real fw: box.fw
    readonly property real fh: box.fh
    // The time of the latest full-frame request and of the full frame on
    // display; -1 for none.
    property real hiMs: -1
    property real shownMs: -1

    // The full frame's address for the selected file at `ms`.
    function frameUrl(ms) {
        const path = page && page.g ? page.g.localPath(page.selId) : ""
        return StageView.clipFrameUrl(path, ms)
    }

    visible: on

    onOnChanged: {
        if (on) {
            hiTimer.restart()
        } else {
            hiTimer.stop()
            hiMs = -1
            shownMs = -1
        }
        sharpBox.pump()
    }
    Component.onCompleted: {
        if (on)
            hiTimer.restart()
    }
    onPosMsChanged: {
        if (on)
            hiTimer.restart()
    }

    // Another clip's frame is no picture of this one: the black box shows
    // until the new clip's own sheet or frame arrives.
    Connections {
        target: scrub.page
        ignoreUnknownSignals: true
        function onSelIdChanged() {
            hiFrame.shown = ""
            scrub.shownMs = -1
        }
    }

    Rectangle {
        objectName: "frameBox"
        x: scrub.box.x
        y: scrub.box.y
        width: scrub.fw
        height: scrub.fh
        color: "black"
    }

    Item {
        id: proxyBox
        objectName: "proxyBox"
        x: scrub.box.x
        y: scrub.box.y
        width: scrub.fw
        height: scrub.fh
        clip: true
        visible: !!scrub.strip && scrub.strip.stripUrl !== "" && proxySheet.status === Image.Ready && !sharpBox.visible

        Image {
            id: proxySheet
            objectName: "proxySheet"
            readonly property int idx: scrub.strip ? scrub.strip.stripIndexAt(scrub.posMs) : 0
            readonly property int rows: StageView.sheetRows(scrub.strip ? scrub.strip.stripCount : 0,
                                                            scrub.strip ? scrub.strip.stripCols : 1)
            readonly property var tile: StageView.proxyTile(implicitWidth, implicitHeight,
                                                            scrub.strip ? scrub.strip.stripCols : 1,
                                                            scrub.strip ? scrub.strip.stripCount : 0, proxyBox.width, idx)
            readonly property real k: tile.k
            source: scrub.strip ? scrub.strip.stripUrl : ""
            asynchronous: true
            cache: false
            smooth: true
            x: tile.x
            y: tile.y
            width: tile.w
            height: tile.h
        }
    }

    Item {
        id: sharpBox
        objectName: "sharpBox"
        anchors.fill: parent
        // Read by the pair's turn-taking (StageView.pump).
        readonly property bool on: scrub.on
        readonly property string dir: scrub.strip ? scrub.strip.scrubDir : ""
        readonly property int want: dir !== "" && scrub.strip ? scrub.strip.scrubIndexAt(scrub.posMs) : -1
        property bool aTop: true
        property bool ready: false
        // The two images; tests hand in others to follow the order of loads.
        property var imageA: sharpA
        property var imageB: sharpB

        function urlFor(i) { return StageView.urlFor(dir, i) }
        function pump() { StageView.pump(sharpBox, imageA, imageB) }
        function landed(img) { StageView.landed(sharpBox, imageA, imageB, img) }

        visible: dir !== "" && ready
        onWantChanged: pump()
        onDirChanged: StageView.resetPair(sharpBox, imageA, imageB)

        Image {
            id: sharpA
            objectName: "sharpA"
            property int idx: -1
            anchors.fill: parent
            visible: sharpBox.aTop
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            smooth: true
            onStatusChanged: {
                if (status === Image.Ready)
                    sharpBox.landed(sharpA)
                else if (status === Image.Error)
                    sharpBox.pump()
            }
        }
        Image {
            id: sharpB
            objectName: "sharpB"
            property int idx: -1
            anchors.fill: parent
            visible: !sharpBox.aTop
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            smooth: true
            onStatusChanged: {
                if (status === Image.Ready)
                    sharpBox.landed(sharpB)
                else if (status === Image.Error)
                    sharpBox.pump()
            }
        }
    }

    // The full frame on display: always one the loader has loaded with the
    // same source size, so it comes from the shared cache at once.
    Image {
        id: hiFrame
        objectName: "hiFrame"
        property string shown: ""
        anchors.fill: parent
        source: shown
        asynchronous: false
        cache: true
        sourceSize: Qt.size(1920, 1920)
        fillMode: Image.PreserveAspectFit
        // Where the opacity is heading.
        readonly property real target: StageView.hiTarget(shown, scrub.shownMs, scrub.posMs, proxyBox.visible,
                                                           sharpBox.visible)
        opacity: target
        Behavior on opacity {
            NumberAnimation { duration: 140; easing.type: Easing.OutCubic }
        }
    }

    // The full-frame request: never drawn, it only loads.
    Image {
        id: hiLoader
        objectName: "hiLoader"
        readonly property real ms: scrub.hiMs
        visible: false
        // The same source size and fill as the frame on display, so that
        // both name one entry of the shared cache.
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: true
        sourceSize: Qt.size(1920, 1920)
        source: scrub.on && scrub.hiMs >= 0 ? scrub.frameUrl(scrub.hiMs) : ""
        onStatusChanged: {
            if (status === Image.Ready && scrub.on) {
                hiFrame.shown = source.toString()
                scrub.shownMs = ms
            }
        }
    }

    Timer {
        id: hiTimer
        objectName: "hiTimer"
        interval: 80
        onTriggered: scrub.hiMs = scrub.posMs
    }
}
