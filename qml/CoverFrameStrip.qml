// The cover maker's frame strip: twelve frames of the clip, one from the
// middle of each twelfth, under a slider that picks the background frame
// when the user lets go.
import QtQuick
import Korvel
import QtQuick.Controls

Item {
    id: strip
    objectName: "frameStrip"
    property Item maker: null
    readonly property bool thumbsOn: maker !== null && maker.visible && maker.clipPath !== "" && maker.durationMs > 0
    readonly property var times: {
        const out = []
        const d = maker ? maker.durationMs : 0
        for (let i = 0; i < 12; ++i)
            out.push(Math.round((i + 0.5) * d / 12))
        return out
    }
    readonly property real docMs: maker && Number(maker.doc.ms) > 0 ? Number(maker.doc.ms) : 0
    implicitHeight: 44
    clip: true

    Row {
        objectName: "thumbRow"
        anchors.fill: parent
        spacing: 2
        Repeater {
            model: 12
            delegate: Image {
                required property int index
                objectName: "thumb" + index
                width: (strip.width - 22) / 12
                height: 44
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                clip: true
                sourceSize.height: 44
                source: strip.thumbsOn ? "image://clipframe/" + encodeURIComponent(strip.maker.clipPath) + "|"
                                         + strip.times[index] : ""
            }
        }
    }

    Slider {
        id: frameSlider
        objectName: "frameSlider"
        anchors.fill: parent
        padding: 0
        from: 0
        to: Math.max(1, strip.maker ? strip.maker.durationMs : 0)
        value: strip.docMs
        live: false
        Accessible.name: qsTr("Cover frame time")
        background: Item {}
        handle: Rectangle {
            x: frameSlider.leftPadding + frameSlider.visualPosition * (frameSlider.availableWidth - 4)
            y: frameSlider.topPadding
            width: 4
            height: frameSlider.availableHeight
            radius: 2
            color: "#ffffff"
        }
        // Every choice is one step: the frame at the handle's time, and no
        // background picture any more.
        onPressedChanged: {
            if (pressed)
                return
            const ms = Math.round(value)
            if (ms === Math.round(strip.docMs) && !strip.maker.doc.file)
                return
            strip.maker.setDoc({ ms: ms, file: "" })
            strip.maker.pushHist()
        }
    }
}
