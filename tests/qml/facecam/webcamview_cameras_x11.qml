// The facecam view with PipeWire's V4L2 layer preloaded, so that both the
// webcam element and Qt's camera list the test cameras: a camera plugged in
// later is listed by the element again. Nothing is opened here: with both
// PipeWire users in one process, PipeWire crashes now and then when a stream
// of either stops (the opening paths are tested where only one lists the
// camera).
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
        testCase.wait(0) // lets the destroyed views go
        const finished = camLab.waitForCameraWorkers(8000)
        camLab.stopAllCameras()
        camLab.unsetEnv("DASMIN_CAM_BACKEND")
        camLab.unsetEnv("DASMIN_FAKE_CAM")
        testCase.verify(finished, "the camera workers finish")
    }

    // ---- Sources with the test cameras (listed by both)
    TestCase {
        id: camerasCase
        name: "WebcamViewBothList"
        when: windowShown

        function cleanup() { cameraCleanup(camerasCase) }

        // A camera plugged in after the view was made: Qt's list changes and
        // the element lists it again, so it opens on the worker, not through
        // Qt's camera.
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
    }
}
