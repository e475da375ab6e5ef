import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel
import "StudioModel.js" as StudioModel

// The Clip Studio inspector beside the stage. It edits one target: the
// selected layer, else the selected sound lane of the clip, else nothing
// (then it shows how to begin). It keeps no project data: every value it
// shows is read from the page, and every change goes back to the page at
// once (a patch of the layer through set(), or the page's lane setters), so
// the draft, the undo history and the mix preview follow. Its blocks are
// documents of their own (Inspector*.qml) that take this item as `ins`.
Rectangle {
    id: ins

    required property var page

    // --- the target (bindings only: it follows the page at once)
    readonly property var target: StudioModel.inspectorTarget(page ? page.selLayer : -1,
                                                               page ? page.selSource : -1,
                                                               page ? page.layers : null)
    readonly property int idx: page ? page.selLayer : -1
    readonly property var ly: target.ly
    readonly property string type: ly && ly.type !== undefined && ly.type !== null ? String(ly.type) : ""
    readonly property bool isCaption: type === "caption"
    readonly property bool isPicture: type === "image" || type === "video" || type === "camera"
    readonly property bool isSound: type === "music" || type === "voice"
    readonly property int src: target.src
    readonly property var srcRow: target.srcRow
    readonly property var chanRow: target.chanRow
    readonly property bool showChan: chanRow !== null && page.rowStereo(chanRow)
    readonly property var chan: {
        // Read first, so that a new mix or layer list always renews it.
        const mix = page ? page.mix : null
        const layers = page ? page.layers : null
        return chanRow ? page.chanOf(chanRow) : { l: true, r: true, bal: 0, mode: "stereo" }
    }
    readonly property string chanName: chanRow ? page.rowName(chanRow) : ""
    readonly property var swatches: ["#ffffff", "#ffd27a", "#ff5c5c", "#3ddc84", "#5ad1ff", String(Theme.accent)]
    readonly property var fonts: ["Segoe UI", "Bahnschrift", "Impact", "Leelawadee UI", "Tahoma", "Consolas"]

    // Hands a patch of layer fields to the target layer; nothing without one.
    function set(patch) {
        if (ly)
            page.layerUpdate(idx, patch)
    }

    // A field of the target layer as a number, or `fallback` while it is
    // missing (or no layer is the target).
    function field(name, fallback) {
        const v = ly ? ly[name] : undefined
        const n = Number(v)
        return v !== undefined && v !== null && v !== "" && isFinite(n) ? n : fallback
    }

    implicitWidth: 320
    radius: 14
    color: Theme.surfaceRaised
    border.width: 1
    border.color: Theme.border

    Flickable {
        id: flick
        objectName: "inspectorScroll"
        anchors.fill: parent
        anchors.margins: 14
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: column.implicitHeight
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            objectName: "inspectorColumn"
            width: flick.width
            spacing: 10

            InspectorLane {
                objectName: "laneBlock"
                ins: ins
                visible: ins.srcRow !== null
                Layout.fillWidth: true
            }

            Column {
                objectName: "howTo"
                visible: ins.ly === null && ins.srcRow === null
                Layout.fillWidth: true
                spacing: 8
                Text {
                    text: qsTr("Layers")
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.text
                }
                Text {
                    objectName: "howToText"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Theme.textMuted
                    text: qsTr("Add text, a picture, a video or a music file with the buttons under the picture. "
                               + "Click a layer on the timeline to edit it here, drag it on the picture to move "
                               + "it.\n\nEach sound has its own volume and mute on the left of its lane. Export "
                               + "makes a new file; your original stays as it is.")
                }
            }

            InspectorLayerHead {
                objectName: "layerBlock"
                ins: ins
                visible: ins.ly !== null
                Layout.fillWidth: true
            }
            InspectorCaption {
                objectName: "captionBlock"
                ins: ins
                visible: ins.isCaption
                Layout.fillWidth: true
            }
            InspectorPicture {
                objectName: "pictureBlock"
                ins: ins
                visible: ins.isPicture
                Layout.fillWidth: true
            }
            InspectorPlace {
                objectName: "placeBlock"
                ins: ins
                visible: ins.isCaption || ins.isPicture
                Layout.fillWidth: true
            }
            InspectorSound {
                objectName: "soundBlock"
                ins: ins
                visible: ins.ly !== null && ins.page.rowHasVolume(ins.chanRow)
                Layout.fillWidth: true
            }
            InspectorChannels {
                objectName: "channelsBlock"
                ins: ins
                visible: ins.showChan
                Layout.fillWidth: true
                Layout.topMargin: 4
            }

            RowLayout {
                objectName: "footer"
                visible: ins.ly !== null
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 8
                Button {
                    objectName: "duplicateButton"
                    text: qsTr("Duplicate")
                    flat: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Accessible.name: qsTr("Duplicate layer")
                    onClicked: ins.page.duplicateLayer(ins.idx)
                }
                Button {
                    objectName: "removeButton"
                    text: qsTr("Remove")
                    flat: true
                    Material.foreground: Theme.danger
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Accessible.name: qsTr("Remove layer")
                    onClicked: ins.page.removeLayer(ins.idx)
                }
            }
        }
    }
}
