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
            const probe = viewComponent.createObject(top, {})
            verify(camLab.startCamera("Korvel-QtOnly"))
            tryVerify(() => probe.qtInputs.some(d => d.description === "Korvel-QtOnly"), 8000)
            probe.destroy()
            const view = viewComponent.createObject(top, { active: true })
            compare(view.dshowDevices.length, 0)
            compare(view.selectedName, "Korvel-QtOnly")
            verify(!view.useDshow)
            tryCompare(view, "status", "live", 10000)
            compare(view.statusText, "Live · Korvel-QtOnly")
            compare(findChild(view, "camera").active, true)
            compare(camLab.cameraWorkers(), 0)
            compare(camLab.cameraWorkers(), 0)

            // The producer stops: the view's own stall watch, one warning,
            // and the frames bring it back.
            camLab.startLog()
            camLab.pauseCamera("Korvel-QtOnly")
            tryCompare(view, "status", "error", 6000)
            compare(view.errorString, "Camera is busy or not responding — try replugging it")
            compare(view.statusText, "No video from camera")
            wait(1200)
            compare(camLab.logCountWith("DASMIN webcam: no video from Korvel-QtOnly (frames stopped)"), 1)
            camLab.resumeCamera("Korvel-QtOnly")
            tryCompare(view, "status", "live", 6000)
            compare(view.errorString, "")

            view.active = false
            compare(view.status, "idle")
            compare(findChild(view, "camera").active, false)
            view.destroy()
            // Qt's camera lets the PipeWire stream go on its own time; the
            // producer must outlive that.
            wait(1500)
        }

        // A name that neither lists: Qt's camera on its default device.
        function test_nameThatNeitherLists() {
            const probe = viewComponent.createObject(top, {})
            verify(camLab.startCamera("Korvel-Default"))
            tryVerify(() => probe.qtInputs.some(d => d.description === "Korvel-Default"), 8000)
            probe.destroy()
            const view = viewComponent.createObject(top, { active: true, cameraId: "Nobody Cam" })
            verify(!view.useDshow)
            compare(findChild(view, "camera").active, true)
            compare(view.cameraName, "Korvel-Default")
            tryCompare(view, "status", "live", 10000)
            compare(view.statusText, "Live · Korvel-Default")
            view.destroy()
            wait(1500) // as in test_qtCameraOpens
        }

        function test_nextCameraName() {
            const view = viewComponent.createObject(top, {})
            verify(camLab.startCamera("Korvel-One"))
            tryVerify(() => view.qtInputs.length === 1, 8000)
            compare(view.nextCameraName(), "", "one camera: nowhere to go")
            verify(camLab.startCamera("Korvel-Two"))
            verify(camLab.startCamera("Korvel-Three"))
            tryVerify(() => view.qtInputs.length === 3, 8000)
            const names = view.qtInputs.map(d => d.description)
            view.cameraId = names[2]
            compare(view.nextCameraName(), names[0], "after the last comes the first")
            view.cameraId = names[0]
            compare(view.nextCameraName(), names[1])
            view.destroy()
        }
    }
}
