// The facecam view with the test cameras, PipeWire's V4L2 layer preloaded,
// so that both the webcam element and Qt's camera list them: the source
// choice, the element's path with its failure, Qt's path chosen, the next
// camera, and a picture of the view on a test camera.
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 1000
    height: 700

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }

    // Views made by a test; cameraCleanup() destroys what is left of them.
    property var made: []
    function makeView(props, parentItem) {
        const view = viewComponent.createObject(parentItem || top, props || {})
        made.push(view)
        return view
    }
    // Ends a camera test: its views go, their workers finish closing, and
    // only then the test cameras stop (a camera that vanishes while it is
    // open is a path the V4L2 layer crashes on now and then).
    function cameraCleanup(testCase) {
        for (const view of made) {
            try {
                view.destroy()
            } catch (e) {
                // already gone
            }
        }
        made = []
        const finished = camLab.waitForCameraWorkers(8000)
        camLab.stopAllCameras()
        camLab.unsetEnv("DASMIN_CAM_BACKEND")
        camLab.unsetEnv("DASMIN_FAKE_CAM")
        testCase.verify(finished, "the camera workers finish")
    }
    function px(x, y) {
        const v = camLab.rgba(Math.round(x), Math.round(y))
        return { r: v[0] / 255, g: v[1] / 255, b: v[2] / 255, a: v[3] / 255 }
    }

    // ---- Sources with the test cameras (listed by both)
    TestCase {
        id: camerasCase
        name: "WebcamViewCameras"
        when: windowShown

        readonly property string busy: "Camera is busy or not responding — try replugging it"

        function cleanup() { cameraCleanup(camerasCase) }
        // A test camera that the webcam element and Qt both list.
        function startCamera(name, probe) {
            verify(camLab.startCamera(name), name + " listed by the element")
            tryVerify(() => probe.qtInputs.some(d => d.description === name), 8000, name + " listed by Qt")
        }

        function test_emptyChoiceOpensOnTheWorker() {
            const probe = makeView({})
            startCamera("Korvel-Both", probe)
            probe.destroy()
            const view = makeView({ active: true })
            const mirror = makeView({ active: true, mirrorFrom: view })
            compare(view.selectedName, "Korvel-Both")
            verify(view.useDshow)
            tryCompare(view, "status", "live", 10000)
            compare(view.statusText, "Live · Korvel-Both")
            compare(findChild(view, "camera").active, false)
            compare(findChild(view, "dshowCam").deviceName, "Korvel-Both")
            compare(camLab.cameraWorkers(), 1)
            // The mirror shows the same frames and opens nothing.
            compare(mirror.status, "live")
            compare(findChild(mirror, "dshowCam").active, false)
            compare(findChild(mirror, "camera").active, false)
            tryVerify(() => camLab.sameFrame(view.outputSink, mirror.outputSink), 3000)
            compare(camLab.cameraWorkers(), 1)
            // Hidden or off: idle, the worker stops.
            view.visible = false
            compare(view.status, "idle")
            compare(mirror.status, "idle")
            compare(findChild(view, "dshowCam").active, false)
            compare(findChild(view, "camera").active, false)
            verify(camLab.waitForCameraWorkers(5000))
            mirror.destroy()
            view.destroy()
        }

        // A camera plugged in after the view was made: Qt's list changes and
        // the element lists it again, so it would open on the worker. (Not
        // opened here: closing a camera that the element found this way
        // crashes inside PipeWire's V4L2 layer.)
        function test_pluggedInLaterOpensOnTheWorker() {
            const view = makeView({})
            compare(view.hasCamera, false)
            verify(camLab.startCamera("Korvel-Late"))
            tryVerify(() => view.qtInputs.some(d => d.description === "Korvel-Late"), 8000, "Qt lists it")
            tryVerify(() => view.dshowDevices.indexOf("Korvel-Late") >= 0, 2000, "the element lists it again")
            compare(view.selectedName, "Korvel-Late")
            verify(view.useDshow)
            compare(view.statusText, "Camera off")
        }

        // The element's path when the producer stops sending: the element's
        // reason. (The view goes before the producer goes on, so that the
        // worker's read ends and it closes a camera that is still there.)
        function test_elementStall() {
            const probe = makeView({})
            startCamera("Korvel-Halt", probe)
            probe.destroy()
            const view = makeView({ active: true, cameraId: "Korvel-Halt" })
            tryCompare(view, "status", "live", 10000)
            camLab.pauseCamera("Korvel-Halt")
            tryCompare(view, "status", "error", 6000)
            compare(view.noVideo, true)
            compare(view.statusText, "No video from camera")
            const element = findChild(view, "dshowCam")
            verify(element.errorString !== "")
            compare(view.errorString, element.errorString)
            compare(findChild(view, "placeholderText").text, "No video from camera\n" + element.errorString)
            view.destroy()
            wait(0)
            camLab.resumeCamera("Korvel-Halt")
        }

        // Qt's path, forced, for a camera that Qt lists too. (Its frames and
        // stall watch are tested where only Qt lists the camera: with the
        // V4L2 layer loaded Qt's camera gets no frames from it.)
        function test_forcedQtPath() {
            const probe = makeView({})
            startCamera("Korvel-QtPath", probe)
            probe.destroy()
            camLab.setEnv("DASMIN_CAM_BACKEND", "qt")
            const view = makeView({ active: true })
            verify(!view.useDshow)
            compare(findChild(view, "camera").active, true)
            compare(findChild(view, "camera").cameraDevice.description, "Korvel-QtPath")
            compare(findChild(view, "dshowCam").active, false)
            compare(camLab.cameraWorkers(), 0)
            view.destroy()
            // Qt's camera lets its PipeWire stream go on its own time; the
            // producer must outlive that.
            wait(1500)
        }

        function test_nameThatNeitherLists() {
            const probe = makeView({})
            startCamera("Korvel-Default", probe)
            probe.destroy()
            const view = makeView({ active: true, cameraId: "Nobody Cam" })
            verify(!view.useDshow)
            compare(findChild(view, "camera").active, true)
            compare(view.cameraName, "Korvel-Default")
            compare(camLab.cameraWorkers(), 0)
            view.destroy()
            wait(1500) // as in test_forcedQtPath
        }

        function test_nextCameraName() {
            const view = makeView({})
            startCamera("Korvel-One", view)
            compare(view.nextCameraName(), "", "one camera: nowhere to go")
            startCamera("Korvel-Two", view)
            startCamera("Korvel-Three", view)
            const names = view.qtInputs.map(d => d.description)
            compare(names.length, 3)
            view.cameraId = names[2]
            compare(view.nextCameraName(), names[0], "after the last comes the first")
            view.cameraId = names[0]
            compare(view.nextCameraName(), names[1])
            view.destroy()
        }

        // 320 x 240 on the test camera: rounded by 22, its colour bars
        // mirrored (blue, the last bar, at the left).
        function test_pictureOnTheTestCamera() {
            const probe = makeView({})
            startCamera("Korvel-Picture", probe)
            probe.destroy()
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 300; width: 320; height: 240; color: "black" }', top)
            const view = makeView({ active: true, cameraId: "Korvel-Picture" }, stage)
            compare(view.cornerRadius, 22)
            tryCompare(view, "status", "live", 10000)
            tryVerify(() => {
                waitForRendering(view)
                if (!camLab.grab(view))
                    return false
                const left = px(15, 60), right = px(305, 60)
                return left.b > 0.6 && left.r < 0.3 && left.g < 0.3 && right.r > 0.6 && right.g > 0.6 && right.b > 0.6
            }, 5000, "blue at the left, white at the right")
            const corner = px(1, 1)
            verify(corner.r < 0.05 && corner.g < 0.05 && corner.b < 0.05, "the corner is cut")
            camLab.saveGrab(testShotsDir + "/facecam-view-testcamera.png")
            stage.destroy()
        }


    }

}
