// Pictures of a clip through the "clipframe" provider in a filmstrip of
// five, the way the editor's timeline asks for them, and a missing file.
import QtQuick
import QtTest

import "../../qml" as Support

TestCase {
    id: root
    name: "ClipFrameFilmstrip"
    when: windowShown
    width: 5 * 160 + 4 * 4 + 2 * 12
    height: 90 + 2 * 12

    Support.TestShots { id: shots }

    Rectangle {
        id: scene
        anchors.fill: parent
        color: "#141a22"

        Row {
            x: 12
            y: 12
            spacing: 4

            Repeater {
                id: strip
                model: 5

                Image {
                    required property int index
                    // The "|" in the file's name is encoded; the last one
                    // splits off the time.
                    source: "image://clipframe/" + encodeURIComponent(clipPath) + "|" + (500 + index * 1000)
                    sourceSize.height: 90
                    fillMode: Image.PreserveAspectFit
                    cache: false
                }
            }
        }
    }

    Image {
        id: missing
        visible: false
        source: "image://clipframe/" + encodeURIComponent(missingPath) + "|1500"
        sourceSize.height: 90
    }

    function test_filmstrip() {
        for (let i = 0; i < 5; ++i) {
            const image = strip.itemAt(i)
            tryCompare(image, "status", Image.Ready, 30000)
            compare(image.implicitWidth, 160)
            compare(image.implicitHeight, 90)
        }
        // The picture, to be looked at: the five times in order, 16:9.
        frameWait.waitForRendering(scene)
        const shot = shots.save(scene, "clipframe-filmstrip")
        tryVerify(() => shot.done, 5000)
        verify(shot.ok)
    }

    function test_missingFile() {
        tryCompare(missing, "status", Image.Error, 30000)
    }
}
