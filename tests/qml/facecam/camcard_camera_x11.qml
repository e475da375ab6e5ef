// The facecam card on a test camera that only the webcam element lists
// (Qt's GStreamer without its PipeWire plugin): the on-game card opens it,
// two copies given its view as `mirrorFrom` show its frames, and the
// process has one camera worker.
import QtQuick
import QtTest
import Korvel
import "../cards"

Item {
    id: top
    width: 1100
    height: 300

    Component { id: cardComp; CamCard {} }
    Component { id: hostComp; CardHost { content: cardComp } }

    TestCase {
        id: tc
        name: "CamCardCamera"
        when: windowShown

        property var hosts: []

        function cleanup() {
            for (const h of hosts)
                h.destroy()
            hosts = []
            wait(0) // lets the destroyed cards go
            const finished = camLab.waitForCameraWorkers(8000)
            camLab.stopAllCameras()
            app.cam = null
            verify(finished, "the camera workers finish")
        }

        function test_oneCameraForThreeCards() {
            verify(camLab.startCamera("Korvel-CardCam"))
            camLab.removeCamSettings()
            const cam = camLab.newCamSettings()
            cam.device = "Korvel-CardCam"
            app.cam = cam
            const onGame = hostComp.createObject(top, { x: 0 })
            hosts.push(onGame)
            const view = onGame.body.view
            tryCompare(view, "status", "live", 10000)
            compare(view.cameraName, "Korvel-CardCam")
            // A worker of a first start may still be closing.
            tryVerify(function () { return camLab.cameraWorkers() === 1 }, 8000)
            const copies = []
            for (let i = 0; i < 2; ++i) {
                // Given the view before it is shown, as the card sets do.
                const copy = hostComp.createObject(top, { x: 360 * (i + 1), active: false })
                hosts.push(copy)
                copy.body.mirrorFrom = view
                copy.active = true
                copies.push(copy.body)
            }
            for (const c of copies) {
                verify(!c.view.own)
                compare(c.view.status, "live")
                compare(findChild(c.view, "dshowCam").active, false)
                tryVerify(function () { return camLab.sameFrame(view.outputSink, c.view.outputSink) }, 5000,
                          "the copy shows the camera's frames")
            }
            compare(camLab.cameraWorkers(), 1)
            wait(500)
            compare(camLab.cameraWorkers(), 1, "still one")
            // A frame to wait for: a window with nothing changed draws none, and
            // waitForRendering would sit out its whole time-out.
            onGame.Window.window.update()
            frameWait.waitForRendering(onGame)
            verify(camLab.grab(onGame))
            verify(camLab.saveGrab(testShotsDir + "/camcard-test-camera.png"))
        }
    }
}
