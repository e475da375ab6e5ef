import QtQuick
import QtQuick.Window
import QtTest
import Korvel

// The studio's picture hook (KORVEL_TEST_STUDIO_IMAGE set by the test's
// entry): choosing a picture takes its value and opens no dialog.
TestCase {
    name: "CoverMakerHook"
    when: windowShown

    Window {
        width: 1384
        height: 720
        visible: true
        CoverMaker {
            id: maker
            anchors.fill: parent
            acc: app.accounts
            clipPath: testMedia + "/clip.mp4"
        }
    }

    function test_hook() {
        const hooked = app.gallery.studio.testFile("image")
        compare(hooked, testMedia + "/picture.png")
        maker.start(0)
        maker.pickPicture("new")
        compare(findChild(maker, "picFile").visible, false)
        compare(maker.doc.layers.length, 2)
        compare(maker.doc.layers[1].file, hooked)
        maker.pickPicture("bg")
        compare(maker.doc.file, hooked)
    }
}
