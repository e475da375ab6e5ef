import QtQuick
import QtTest
import Korvel

// A camera take's preview on the Studio page with a PipeWire test camera
// (SMPTE bars, 30 frames a second), opened by the webcam element through
// PipeWire's V4L2 layer: while the game shows a facecam card, the take's
// preview shows that card's frames and the camera keeps one reader; without
// one the preview opens the camera itself for the take and lets go of it
// when the take is cancelled.
TestCase {
    id: testCase
    name: "StageCameraX11"
    width: 1780
    height: 920
    visible: true
    when: windowShown

    Component {
        id: pageComp
        Rectangle {
            property alias page: inner
            color: Theme.surface
            width: 1400
            height: 900
            GalleryPage { id: inner; anchors.fill: parent; live: true; mode: "studio" }
        }
    }
    // The facecam card as the game overlay shows it.
    Component { id: cardComp; CamCard { x: 1430; y: 20 } }

    // The frames a facecam view publishes from now on.
    Component {
        id: counterComp
        Connections {
            property int frames: 0
            function onVideoFrameChanged() { frames += 1 }
        }
    }

    function child(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === name)
                return c
            const inner = child(c, name)
            if (inner)
                return inner
        }
        return null
    }

    // What a test made, destroyed before its cameras stop.
    property var made: []
    function make(comp, props) {
        const o = comp.createObject(testCase, props || {})
        verify(o)
        made.push(o)
        return o
    }

    function cleanup() {
        for (const o of made)
            o.destroy()
        made = []
        wait(0) // lets the destroyed items go
        const finished = stageCam.waitForCameraWorkers(8000)
        stageCam.stopCameras()
        app.cam = null
        verify(finished, "the camera workers finish")
    }

    function initTestCase() {
        verify(stageCam.layerPreloaded(), "runs with PipeWire's V4L2 layer (KORVEL_TEST_CAMERAS=1)")
    }

    function editor() {
        const host = make(pageComp)
        const page = host.page
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.studioOn)
        tryVerify(() => page.sel.mediaWidth > 0, 10000, "the clip's size in the catalogue")
        return page
    }

    function drawn(item) {
        item.Window.window.update()
        verify(frameWait.waitForRendering(item), "a frame drawn")
    }

    function test_gamesFacecamInTheTake() {
        const name = "Korvel-StageMirror"
        verify(stageCam.startCamera(name), "the element lists the test camera")
        app.cam = stageCam.camSettings(name)
        const onGame = make(cardComp, { active: true })
        tryCompare(onGame.view, "status", "live", 15000)
        tryVerify(() => stageCam.readers(name) === 1, 8000, "the game's card reads the camera")

        const page = editor()
        const cam = child(page, "camRec")
        page.camMirror = onGame.view
        page.startRecord(true)
        compare(page.recMode, "camera")
        verify(cam.visible && cam.active)
        verify(cam.view.mirrorFrom === onGame.view)
        verify(!cam.view.own, "the preview opens no camera of its own")
        compare(cam.view.status, "live")
        tryVerify(() => stageCam.sameFrame(onGame.view.outputSink, cam.view.outputSink), 5000,
                  "the preview shows the game card's frames")
        // The picture goes on: new frames keep coming through the preview.
        const counter = make(counterComp, { target: cam.view.outputSink })
        tryVerify(() => counter.frames >= 15, 5000, "frames go on reaching the preview")
        compare(stageCam.readers(name), 1, "the camera opened once")
        compare(stageCam.cameraWorkers(), 1)

        drawn(cam)
        const diff = stageCam.pictureDiff(onGame, cam, testShotsDir + "/stage-camera-mirror.png")
        verify(diff >= 0 && diff < 16, "the preview draws the game card's picture: " + diff)
        const shot = page.parent
        let saved = false
        verify(shot.grabToImage(r => { saved = r.saveToFile(testShotsDir + "/stage-camera-mirror-page.png") }))
        tryVerify(() => saved, 5000)

        page.cancelRecord()
        verify(!cam.visible && !cam.active)
        compare(stageCam.readers(name), 1, "the game's card still reads it")
        page.camMirror = null
    }

    function test_ownCameraForTheTake() {
        const name = "Korvel-StageOwn"
        verify(stageCam.startCamera(name), "the element lists the test camera")
        app.cam = stageCam.camSettings(name)
        const page = editor()
        const cam = child(page, "camRec")
        compare(stageCam.readers(name), 0, "no camera held before the take")
        page.startRecord(true)
        verify(cam.visible && cam.active)
        verify(cam.view.own)
        tryCompare(cam.view, "status", "live", 15000)
        const counter = make(counterComp, { target: cam.view.outputSink })
        tryVerify(() => counter.frames >= 15, 5000, "the camera's frames reach the preview")
        compare(stageCam.readers(name), 1)
        page.cancelRecord()
        verify(!cam.visible && !cam.active)
        tryVerify(() => stageCam.readers(name) === 0, 8000, "the camera let go when the take is cancelled")
        verify(stageCam.waitForCameraWorkers(8000))
    }
}
