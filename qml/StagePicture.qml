import QtQuick
import QtMultimedia
import Qt5Compat.GraphicalEffects
import Korvel

// What the stage shows of the selected file, cut to the band's rounded
// corners by the stage's mask: a stopped video's thumbnail, the page's one
// video output (the player's picture while it plays or is paused), the
// editor's scrub preview over them while the clip does not play, or the
// still picture.
Item {
    id: content

    required property var page
    // The stage's rounded mask over the same band.
    required property Item mask
    // The timeline that holds the clip's contact sheet and scrub frames.
    property var strip: page ? page.studioView : null

    readonly property var player: page ? page.gPlayer : null
    readonly property bool stopped: !player || player.playbackState === MediaPlayer.StoppedState
    readonly property bool selVideo: !!page && page.selVideo === true
    // The place of the page player's video output, which the page holds
    // (the player never moves to another output).
    readonly property alias videoSlot: videoSlot
    readonly property alias scrubView: scrubView
    readonly property alias picture: picture

    layer.enabled: true
    layer.effect: OpacityMask { maskSource: content.mask }

    Image {
        objectName: "poster"
        anchors.fill: parent
        visible: content.selVideo && content.stopped
        source: content.page && content.page.hasSel && content.page.sel.thumb ? content.page.sel.thumb : ""
        asynchronous: true
        fillMode: Image.PreserveAspectFit
    }
    Item {
        id: videoSlot
        objectName: "videoSlot"
        anchors.fill: parent
        visible: content.selVideo && !content.stopped
    }
    StageScrub {
        id: scrubView
        objectName: "scrubView"
        anchors.fill: parent
        page: content.page
        strip: content.strip
    }
    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        visible: !!content.page && content.page.hasSel && !content.selVideo
        // Decoded only while really on screen: a hidden panel or page holds
        // no picture.
        source: visible && content.page.sel.fileUrl ? content.page.sel.fileUrl : ""
        asynchronous: true
        sourceSize: Qt.size(1920, 1920)
        fillMode: Image.PreserveAspectFit
        Accessible.role: Accessible.Graphic
        Accessible.name: status === Image.Ready ? "Picture shown " + content.page.sel.name : qsTr("Picture loading")
    }
}
