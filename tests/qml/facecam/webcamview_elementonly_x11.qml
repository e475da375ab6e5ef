// The facecam view where only the webcam element lists the test camera
// (Qt's GStreamer without its PipeWire plugin lists none).
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 400
    height: 300

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }

    TestCase {
        id: testCase
        name: "WebcamViewOnlyElement"
        when: windowShown

        // The views go and their workers finish closing before the cameras
        // stop (a camera vanishing while open is a path the V4L2 layer
        // crashes on now and then).
        function cleanup() {
            verify(camLab.waitForCameraWorkers(8000))
            camLab.stopAllCameras()
            camLab.unsetEnv("DASMIN_CAM_BACKEND")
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
            const view = viewComponent.createObject(top, { active: true, cameraId: data.cameraId })
            compare(view.qtInputs.length, 0)
            compare(view.dshowDevices.indexOf("Korvel-ElementOnly") >= 0, true)
            compare(view.selectedName, "Korvel-ElementOnly")
            verify(view.useDshow)
            tryCompare(view, "status", "live", 10000)
            compare(view.statusText, "Live · Korvel-ElementOnly")
            compare(findChild(view, "camera").active, false)
            compare(camLab.cameraWorkers(), 1)
            view.destroy()
            wait(0)
        }
    }
}
