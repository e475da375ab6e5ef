// The facecam view where only Qt's camera lists the test camera (PipeWire's
// V4L2 layer left out, so the webcam element lists none).
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 400
    height: 300

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }

    TestCase {
        name: "WebcamViewOnlyQt"
        when: windowShown

        function cleanup() { camLab.stopAllCameras() }

        function test_qtCameraOpens() {
            verify(!camLab.layerPreloaded())
            const view = viewComponent.createObject(top, { active: true })
            verify(camLab.startCamera("Korvel-QtOnly"))
            tryVerify(() => view.qtInputs.some(d => d.description === "Korvel-QtOnly"), 8000)
            compare(view.dshowDevices.length, 0)
            compare(view.selectedName, "Korvel-QtOnly")
            verify(!view.useDshow)
            tryCompare(view, "status", "live", 10000)
            compare(view.statusText, "Live · Korvel-QtOnly")
            compare(findChild(view, "camera").active, true)
            compare(camLab.cameraWorkers(), 0)
            view.active = false
            compare(view.status, "idle")
            view.destroy()
        }
    }
}
