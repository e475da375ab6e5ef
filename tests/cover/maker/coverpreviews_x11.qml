import QtQuick
import QtQuick.Window
import QtTest
import Korvel

// The accounts' cover previews and the person cut-out on the real
// controller: the cut-out of a picture layer through the cover maker (the
// real segmenter with the stand-in model beside the program), then three
// previews from the "cover" provider, a clip frame, a picture and a document
// with a text, a badge and the cut-out person, grabbed for a look.
TestCase {
    id: testCase
    name: "CoverPreviews"
    when: windowShown

    readonly property string clip: testMedia + "/clip.mp4"
    readonly property string picture: testMedia + "/picture.png"
    readonly property string facecam: testMedia + "/facecam.png"
    property string cutout: ""

    Window {
        id: window
        width: 1384
        height: 720
        visible: true
        color: Theme.bg

        CoverMaker {
            id: maker
            anchors.fill: parent
            acc: app.accounts
        }
    }

    Window {
        id: previews
        width: 3 * 400 + 4 * 16
        height: 225 + 32
        color: Theme.bg
        Row {
            x: 16
            y: 16
            spacing: 16
            Repeater {
                id: shown
                model: []
                Image {
                    width: 400
                    height: 225
                    sourceSize.height: 225
                    source: app.accounts.coverSource(modelData)
                }
            }
        }
    }

    function test_a_cutoutThroughTheMaker() {
        verify(maker.canCutout)
        maker.clipPath = clip
        maker.durationMs = 120000
        maker.doc = { layers: [] }
        maker.start(4000)
        maker.addLayer(maker.pictureLayer(facecam))
        const i = maker.doc.layers.length - 1
        maker.sel = i
        const spy = createTemporaryObject(spyComponent, testCase, { target: app.accounts })
        maker.toggleCutout()
        verify(maker.busy)
        tryCompare(spy, "count", 1, 20000)
        compare(spy.signalArguments[0][0], facecam)
        compare(spy.signalArguments[0][2], "")
        verify(!maker.busy)
        const layer = maker.doc.layers[i]
        verify(/\/covers\/cutout-[0-9]+\.png$/.test(layer.file), layer.file)
        compare([layer.orig, layer.shape, layer.border], [facecam, "free", 0])
        compare(maker.note, "Background cut out.")
        cutout = layer.file
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "coverCutoutDone" }
    }

    function test_b_previews() {
        verify(cutout !== "")
        const doc = {
            file: picture,
            layers: [
                maker.textLayer("CLUTCH", 0.3, 0.25, 120, "left"),
                maker.badgeLayer("ACE", 0.15, 0.8),
                Object.assign(maker.pictureLayer(cutout), { x: 0.75, y: 0.55, size: 520, orig: facecam })
            ]
        }
        shown.model = [{ path: clip, ms: 30000, style: "none" }, { file: picture, style: "none" }, doc]
        previews.visible = true
        tryCompare(shown, "count", 3)
        for (let k = 0; k < 3; ++k)
            tryCompare(shown.itemAt(k), "status", Image.Ready, 20000)
        frameWait.waitForRendering(previews.contentItem)
        const shot = grabImage(previews.contentItem)
        shot.save(testShotsDir + "/cover-previews.png")
        // Three pictures of their own.
        const a = grabImage(shown.itemAt(0))
        const b = grabImage(shown.itemAt(1))
        const c = grabImage(shown.itemAt(2))
        verify(!a.equals(b) && !b.equals(c) && !a.equals(c))
    }
}
