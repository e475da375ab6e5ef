import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The card set drawn by the X server's OpenGL path, in and out of layout
// mode, saved to the build folder's test-shots/ to be looked at.
TestCase {
    id: testCase
    name: "CardShotsX11"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: logoC; RadiusCard { label: "logo" } }
    Component { id: clockC; DesignCard { label: "clock"; implicitWidth: 248; implicitHeight: 100 } }
    Component { id: micC; DesignCard { label: "mic"; implicitWidth: 320; implicitHeight: 110 } }
    Component { id: linkC; LinkDouble {} }
    Component { id: keysC; FrameRadiusCard { label: "keys" } }
    Component { id: camC; CamDouble {} }

    TestShots { id: shots }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
    }

    function save(item, name) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        frameWait.waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    function test_cardSet() {
        app.seedOverlayValues({ keys_on: true, cam_on: true })
        const set = createTemporaryObject(setComp, testCase, {
            contents: { logo: logoC, clock: clockC, mic: micC, link: linkC, keys: keysC, cam: camC } })
        verify(set)
        save(set, "overlay-cards-x11")
        app.attached = true
        app.editingOverlay = true
        verify(app.editingOverlay)
        save(set, "overlay-cards-x11-layout")
    }

    // The product's card set with the facecam card switched on: the card at
    // its default place, the top left at scale 0.9, opening the camera on
    // the game and mirrored by a display-only copy.
    Component { id: productSetComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: camSettingsComp; CamSettingsDouble {} }
    function test_camCardInTheProductSet() {
        app.cam = createTemporaryObject(camSettingsComp, testCase)
        app.seedOverlayValues({ cam_on: true })
        const set = createTemporaryObject(productSetComp, testCase)
        const frame = set.cardList[1].card
        compare(frame.cardId, "cam")
        compare(frame.body.objectName, "camCard")
        compare(set.camView, frame.body.view)
        verify(frame.shown)
        verify(frame.body.active)
        compare(frame.body.mirrorFrom, null)
        compare(frame.width, Math.round(320 * 0.9))
        compare(frame.height, Math.round(240 * 0.9))
        compare(frame.x, 16)
        compare(frame.y, 16)
        save(set, "overlay-cards-x11-camcard")
        const copy = createTemporaryObject(productSetComp, testCase, { interactive: false, camMirrorFrom: set.camView })
        compare(copy.cardList[1].card.body.mirrorFrom, set.camView)
        verify(!copy.cardList[1].card.body.view.own)
    }
}
