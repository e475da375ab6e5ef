// The facecam view where only Qt's camera lists the test camera (PipeWire's
// V4L2 layer left out, so the webcam element lists none): Qt's camera as the
// choice, the next camera, and the stall watch of Qt's path.
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 400
    height: 300

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }
    Component { id: doubleComponent; SourceViewDouble {} }

    // Pushes a frame into `sink` ten times a second while running.
    Timer {
        id: feeder
        property QtObject sink: null
        interval: 100
        repeat: true
        onTriggered: camLab.pushFrame(sink, "#336699", 320, 240)
    }

    TestCase {
        name: "WebcamViewOnlyQt"
        when: windowShown

        readonly property string busy: "Camera is busy or not responding — try replugging it"

        function cleanup() { camLab.stopAllCameras() }

        // Qt's camera is the choice; a name that neither lists gives Qt's
        // default camera. (Chosen, not opened: Qt's PipeWire camera streams
        // here only now and then, and stopping it crashes inside PipeWire
        // now and then.)
        function test_qtCameraChosen() {
            verify(!camLab.layerPreloaded())
            const view = viewComponent.createObject(top, {})
            verify(camLab.startCamera("Korvel-QtOnly"))
            tryVerify(() => view.qtInputs.some(d => d.description === "Korvel-QtOnly"), 10000)
            compare(view.dshowDevices.length, 0)
            compare(view.selectedName, "Korvel-QtOnly")
            verify(view.hasCamera)
            verify(!view.useDshow)
            compare(findChild(view, "camera").cameraDevice.description, "Korvel-QtOnly")
            compare(view.cameraName, "Korvel-QtOnly")
            view.cameraId = "Nobody Cam"
            verify(!view.useDshow)
            compare(findChild(view, "camera").cameraDevice.description, "Korvel-QtOnly")
            compare(view.cameraName, "Korvel-QtOnly")
            compare(camLab.cameraWorkers(), 0)
            view.destroy()
        }

        // The stall watch on Qt's path, in a mirror (which opens nothing and
        // watches the frames it receives): before a first frame, frames
        // flowing, frames stopping, frames again.
        function test_stallWatch() {
            const source = doubleComponent.createObject(top, { status: "live" })
            const probe = viewComponent.createObject(top, {})
            verify(camLab.startCamera("Korvel-Watch"))
            tryVerify(() => probe.qtInputs.length > 0, 10000)
            probe.destroy()
            camLab.startLog()
            const view = viewComponent.createObject(top, { mirrorFrom: source, active: true })
            verify(view.qtWanted)
            compare(view.errorString, "")
            tryCompare(view, "errorString", busy, 5000)
            compare(camLab.logCountWith("(no frame since open)"), 1)
            feeder.sink = source.outputSink
            feeder.running = true
            tryCompare(view, "errorString", "", 2000)
            compare(view.qtGotFrame, true)
            wait(1000)
            compare(view.errorString, "")
            feeder.running = false
            tryCompare(view, "errorString", busy, 5000)
            wait(1200)
            compare(camLab.logCountWith("DASMIN webcam: no video from Korvel-Watch (frames stopped)"), 1)
            feeder.running = true
            tryCompare(view, "errorString", "", 2000)
            feeder.running = false
            view.destroy()
            source.destroy()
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
