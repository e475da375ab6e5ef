// The facecam view where only the webcam element lists the test camera
// (Qt's GStreamer without its PipeWire plugin lists none): the element's
// first device as the choice, mirrors, hiding, the element's failure, and a
// picture of the view on the test camera.
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 400
    height: 300

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }

    // Views made by a test; cleanup destroys what is left of them.
    property var made: []
    function makeView(props, parentItem) {
        const view = viewComponent.createObject(parentItem || top, props || {})
        made.push(view)
        return view
    }
    function px(x, y) {
        const v = camLab.rgba(Math.round(x), Math.round(y))
        return { r: v[0] / 255, g: v[1] / 255, b: v[2] / 255, a: v[3] / 255 }
    }

    TestCase {
        id: testCase
        name: "WebcamViewOnlyElement"
        when: windowShown

        // The views go and their workers finish closing before the cameras
        // stop (a camera vanishing while open is a path the V4L2 layer
        // crashes on now and then).
        function cleanup() {
            for (const view of top.made) {
                try {
                    view.destroy()
                } catch (e) {
                    // already gone
                }
            }
            top.made = []
            wait(0) // lets the destroyed views go
            const finished = camLab.waitForCameraWorkers(8000)
            camLab.stopAllCameras()
            camLab.unsetEnv("DASMIN_CAM_BACKEND")
            verify(finished, "the camera workers finish")
        }

        // The element's first device is the choice, for an empty choice as
        // for a named one, also with Qt's path forced.
        function test_elementOpensItsCamera_data() {
            return [
                { tag: "empty choice", cameraId: "", qt: false },
                { tag: "empty choice, Qt forced", cameraId: "", qt: true },
                { tag: "named, Qt forced", cameraId: "Korvel-ElementOnly", qt: true },
            ]
        }
        function test_elementOpensItsCamera(data) {
            verify(camLab.startCamera("Korvel-ElementOnly"))
            if (data.qt)
                camLab.setEnv("DASMIN_CAM_BACKEND", "qt")
            const view = makeView({ active: true, cameraId: data.cameraId })
            compare(view.qtInputs.length, 0)
            compare(view.dshowDevices.indexOf("Korvel-ElementOnly") >= 0, true)
            compare(view.selectedName, "Korvel-ElementOnly")
            verify(view.useDshow)
            tryCompare(view, "status", "live", 10000)
            compare(view.statusText, "Live · Korvel-ElementOnly")
            compare(findChild(view, "camera").active, false)
            compare(camLab.cameraWorkers(), 1)
        }

        // The element's first device, opened on its worker; a mirror shows
        // its frames without opening anything; hidden, both are idle.
        function test_openWithAMirrorThenHide() {
            verify(camLab.startCamera("Korvel-Elem"))
            const view = makeView({ active: true })
            const mirror = makeView({ active: true, mirrorFrom: view })
            compare(view.selectedName, "Korvel-Elem")
            verify(view.useDshow)
            tryCompare(view, "status", "live", 10000)
            compare(view.statusText, "Live · Korvel-Elem")
            compare(findChild(view, "camera").active, false)
            compare(findChild(view, "dshowCam").deviceName, "Korvel-Elem")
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

        // The element's path when the producer stops sending: the element's
        // reason. (The view goes before the producer goes on, so that the
        // worker's read ends and it closes a camera that is still there.)
        function test_elementStall() {
            verify(camLab.startCamera("Korvel-Halt"))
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

        // 320 x 240 on the test camera: rounded by 22, its colour bars
        // mirrored (blue, the last bar, at the left).
        function test_pictureOnTheTestCamera() {
            verify(camLab.startCamera("Korvel-Picture"))
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 40; y: 30; width: 320; height: 240; color: "black" }', top)
            const view = makeView({ active: true, cameraId: "Korvel-Picture" }, stage)
            compare(view.cornerRadius, 22)
            tryCompare(view, "status", "live", 10000)
            tryVerify(() => {
                // A frame to wait for: a window with nothing changed draws none, and
                // waitForRendering would sit out its whole time-out.
                view.Window.window.update()
                frameWait.waitForRendering(view)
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
