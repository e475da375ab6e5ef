import QtQuick
import QtQuick.Layouts
import Korvel
import "StageView.js" as StageView

// The panel's stage row: the dark rounded stage that shows the selected file
// and, while a clip is open in the Studio, the inspector beside it. In the
// gallery the stage is a plain 16:9 viewer; in the editor it takes the height
// the timeline leaves, holds the moments rail and the level meter beside the
// picture band and lays the crop guides over the picture. A click on a video
// plays or pauses it once the double-click interval has passed; a double
// click, or a click on a still picture, opens the full-screen viewer.
RowLayout {
    id: row

    required property var page
    // The panel's height, which the editor's stage shares with the timeline.
    property real panelHeight: 0
    // The row's width as its holder gives it: the stage's height follows
    // from it without waiting for the layout to size the stage.
    property real rowWidth: width
    // The Clip Studio timeline: its preferred height and the clip's contact
    // sheet and scrub frames.
    property var timeline: page ? page.studioView : null

    readonly property alias stage: stage
    readonly property alias stageContent: stageContent
    readonly property alias stageGuides: stageGuides
    readonly property Item videoSlot: stageContent.videoSlot

    spacing: 12

    // The export crops to the guides of this stage.
    Component.onCompleted: {
        if (page && page.stageGuides !== undefined)
            page.stageGuides = stageGuides
        // The camera take records what this card draws.
        if (page && page.camRec !== undefined)
            page.camRec = camRec
    }
    Component.onDestruction: {
        if (page && page.stageGuides === stageGuides)
            page.stageGuides = null
        if (page && page.camRec === camRec)
            page.camRec = null
    }

    Rectangle {
        id: stage
        objectName: "stage"

        readonly property bool sideTools: !!row.page && row.page.studioOn === true && row.page.selVideo === true
        readonly property var band: StageView.rails(sideTools, width, height, layerStage.ar)
        readonly property bool roomy: band.roomy
        readonly property int railW: band.railW
        readonly property int meterW: band.meterW
        readonly property real vx: band.vx
        readonly property real vw: band.vw
        readonly property var studioView: row.timeline
        readonly property real planW: Math.max(0, row.rowWidth - (inspector.visible ? inspector.Layout.preferredWidth
                                                                                     + row.spacing : 0))
        readonly property real planH: StageView.stageHeight(planW, !!row.page && row.page.studioOn === true,
                                                            row.panelHeight, studioView ? studioView.implicitHeight : 0)

        Layout.fillWidth: true
        Layout.preferredHeight: planH
        radius: 14
        color: Theme.bg

        Accessible.role: Accessible.Button
        Accessible.name: !row.page || !row.page.selVideo ? qsTr("View picture full screen")
                         : row.page.playing ? qsTr("Pause clip") : qsTr("Play clip")
        Accessible.onPressAction: {
            if (row.page.selVideo)
                row.page.togglePlay()
            else
                row.page.openFull()
        }

        StagePicture {
            id: stageContent
            objectName: "stageContent"
            x: stage.vx
            width: stage.vw
            height: stage.height
            page: row.page
            strip: row.timeline
            mask: stageMask
        }
        Item {
            id: stageMask
            objectName: "stageMask"
            x: stage.vx
            width: stage.vw
            height: stage.height
            visible: false
            layer.enabled: true

            Rectangle {
                anchors.fill: parent
                radius: 14
                color: "black"
                antialiasing: true
            }
        }
        Rectangle {
            objectName: "stagePlayButton"
            x: stageContent.x + (stageContent.width - width) / 2
            y: (stage.height - height) / 2
            width: 58
            height: 58
            radius: 29
            color: Qt.rgba(Theme.bg.r, Theme.bg.g, Theme.bg.b, 0.72)
            visible: !!row.page && row.page.selVideo === true && row.page.playing !== true

            Image {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                width: 24
                height: 24
                sourceSize: Qt.size(48, 48)
                source: "res/icons/play.svg"
            }
        }
        MouseArea {
            id: clickArea
            objectName: "clickArea"
            x: stage.vx
            width: stage.vw
            height: stage.height
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (row.page.selVideo)
                    stageClick.restart()
                else
                    row.page.openFull()
            }
            onDoubleClicked: {
                stageClick.stop()
                row.page.openFull()
            }

            Timer {
                id: stageClick
                objectName: "stageClick"
                interval: Qt.styleHints.mouseDoubleClickInterval
                onTriggered: row.page.togglePlay()
            }
        }
        // The picture's fitted frame, which the layers, the guides and the
        // camera preview take as the picture itself.
        Item {
            id: layerStage
            objectName: "layerStage"
            readonly property real ar: StageView.mediaAr(!!row.page && row.page.hasSel,
                                                         row.page && row.page.hasSel ? row.page.sel.mediaWidth : 0,
                                                         row.page && row.page.hasSel ? row.page.sel.mediaHeight : 0)
            readonly property var frame: StageView.fit(stage.vx, stage.vw, stage.height, ar)
            readonly property bool wide: frame.wide
            x: frame.x
            y: frame.y
            width: frame.w
            height: frame.h
            clip: true
            visible: !!row.page && row.page.studioOn === true

            // The project's layers, the first drawn lowest.
            Repeater {
                objectName: "layers"
                model: row.page && row.page.studioOn === true ? row.page.layers : []

                StageLayer {
                    page: row.page
                    stage: layerStage
                    playhead: row.page.gPlayer.position
                }
            }
        }
        // A camera take's live picture, where the take's layer will lie:
        // the card at its own size (the take grabs it so), scaled to the
        // layer's width about its top-left corner.
        CamCard {
            id: camRec
            objectName: "camRec"
            readonly property var place: StageView.camPlace(layerStage.x, layerStage.y, layerStage.width,
                                                            layerStage.height, implicitWidth, implicitHeight)
            visible: !!row.page && row.page.recMode === "camera"
            active: visible
            mirrorFrom: row.page ? row.page.camMirror : null
            transformOrigin: Item.TopLeft
            scale: place.s
            x: place.x
            y: place.y
        }
        StageGuides {
            id: stageGuides
            objectName: "stageGuides"
            page: row.page
            x: layerStage.x
            y: layerStage.y
            width: layerStage.width
            height: layerStage.height
            visible: !!row.page && row.page.studioOn === true && row.page.selVideo === true
                     && (row.page.recMode || "") === ""
        }
        StageMoments {
            objectName: "stageMoments"
            page: row.page
            strip: stage.studioView
            visible: stage.sideTools
            compact: !stage.roomy
            x: 12
            y: 14
            width: stage.railW
            height: stage.height - 28
        }
        StageMeter {
            objectName: "stageMeter"
            page: row.page
            visible: stage.sideTools
            compact: !stage.roomy
            x: stage.width - 12 - stage.meterW
            y: 14
            width: stage.meterW
            height: stage.height - 28
        }
        // The take's countdown, REC badge and headphones hint, over all.
        StageRecording {
            objectName: "stageRecording"
            anchors.fill: parent
            page: row.page
            content: stageContent
        }
    }
    StudioInspector {
        id: inspector
        objectName: "inspector"
        page: row.page
        visible: !!row.page && row.page.studioOn === true
        Layout.preferredWidth: 320
        Layout.preferredHeight: stage.planH
        Layout.alignment: Qt.AlignTop
    }
}
