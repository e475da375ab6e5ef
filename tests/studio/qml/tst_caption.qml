// Caption pictures through the "caption" provider, as the stage shows them:
// each takes the picture's own size, and the four styles in white and in a
// warm yellow over a checkerboard are saved to be looked at.
import QtQuick
import QtTest

import "../../qml" as Support

TestCase {
    id: root
    name: "CaptionPictures"
    when: windowShown
    width: 900
    height: 380

    Support.TestShots { id: shots }

    readonly property var styles: ["outline", "box", "neon", "plain"]

    Item {
        id: scene
        anchors.fill: parent

        // The checkerboard shows what is transparent.
        Grid {
            columns: 45
            Repeater {
                model: 45 * 19
                Rectangle {
                    required property int index
                    width: 20
                    height: 20
                    color: (index % 45 + Math.floor(index / 45)) % 2 ? "#505a66" : "#8a95a3"
                }
            }
        }

        Column {
            x: 16
            y: 16
            spacing: 12

            Repeater {
                id: rows
                model: 2

                Row {
                    id: row
                    required property int index
                    spacing: 12

                    Repeater {
                        model: root.styles

                        Image {
                            required property string modelData
                            source: studio.captionSource({ text: "GG wp", font: "Segoe UI", size: 64,
                                                           style: modelData,
                                                           color: row.index === 0 ? "#ffffff" : "#ffd27a" }, 540)
                            cache: false
                        }
                    }
                }
            }
        }
    }

    function test_picturesTakeTheirOwnSize() {
        for (let r = 0; r < 2; ++r) {
            const row = rows.itemAt(r)
            for (let i = 0; i < root.styles.length; ++i) {
                const image = row.children[i]
                tryCompare(image, "status", Image.Ready, 10000)
                verify(image.implicitWidth > 40, root.styles[i])
                verify(image.implicitHeight > 20, root.styles[i])
                compare(image.implicitWidth, image.sourceSize.width)
                compare(image.implicitHeight, image.sourceSize.height)
            }
        }
        frameWait.waitForRendering(scene)
        const shot = shots.save(scene, "caption-styles")
        tryVerify(() => shot.done, 5000)
        verify(shot.ok)
    }
}
