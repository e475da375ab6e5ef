import QtQuick

// How saving works in the editor: where a fast cut starts, or what an
// export does.
Text {
    id: hint

    required property var page
    readonly property bool fast: page.studioOn === true && page.fastCut === true
    readonly property real keyframe: page.keyframeBefore(page.inMs)

    visible: page.editing && !page.editBusy && page.studioBusy !== true
    wrapMode: Text.WordWrap
    color: Theme.textMuted
    font.pixelSize: 11
    text: fast ? qsTr("Save clip cuts without re-encoding, so it starts on the keyframe at %1 (just before Start). The original never changes; closing keeps everything as a draft.").arg(page.fmt1(keyframe))
               : qsTr("Export draws your layers and mix into a new file (re-encoded on the graphics card). The original never changes; closing keeps everything as a draft.")
    Accessible.role: Accessible.StaticText
    Accessible.name: "Trim keyframe " + Math.round(keyframe) + " ms · " + text
}
