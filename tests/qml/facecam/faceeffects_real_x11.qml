// The facecam view's face effects with the models the program ships (the
// converted detector and face mesh beside this copy of the test program):
// a clip of scikit-image's astronaut photo panning slowly, played as the
// camera; the tracker finds her face, the mesh follows it and a sticker is
// drawn on it, and AI background removal (the converted person-segmentation
// model) cuts her out of the room.
import QtQuick
import QtTest
import Korvel

Item {
    id: top
    width: 1000
    height: 700

    Component { id: viewComponent; WebcamView { width: 320; height: 240 } }

    TestCase {
        name: "FaceEffectsRealModels"
        when: windowShown

        function cleanup() { camLab.unsetEnv("DASMIN_FAKE_CAM") }

        function test_tracksTheAstronaut() {
            // The photo (512 x 512) cropped to 400 x 300 from x 20 to x 92
            // over the clip's 6 seconds, then scaled to 320 x 240: her face
            // moves left by about 58 pixels of the frame.
            const clip = camLab.makeClip("astronaut.mp4",
                "movie=/usr/lib/python3/dist-packages/skimage/data/astronaut.png,loop=loop=-1:size=1:start=0,"
                + "setpts=N/30/TB,fps=30,crop=w=400:h=300:x='20+t*12':y=10,scale=320:240", 6)
            verify(clip !== "")
            camLab.setEnv("DASMIN_FAKE_CAM", clip)
            const stage = Qt.createQmlObject('import QtQuick; Rectangle { x: 500; y: 300; width: 320; height: 240; color: "black" }', top)
            const view = viewComponent.createObject(stage, { active: true, mirror: false, fx: 1, aiEnabled: true })
            verify(view.useFake)
            tryCompare(view, "fxActive", true, 30000)
            tryCompare(view, "aiActive", true, 30000)
            compare(view.aiError, "")
            const tracker = view.tracker
            verify(tracker.meshAvailable)
            tryCompare(tracker, "meshActive", true, 10000)
            compare(tracker.error, "")
            // Wait for one more delivered face, so the points are smoothed.
            let faces = 0
            const counter = function() { ++faces }
            tracker.faceChanged.connect(counter)
            tryVerify(function() { return faces >= 2 }, 10000)
            tracker.faceChanged.disconnect(counter)
            const rect = tracker.faceRect
            const nose = tracker.nose
            // Her face lies in the top middle of the frame: its middle
            // between x 0.3 and 0.7 and above y 0.6, a quarter or so of the
            // frame wide.
            verify(nose.x > 0.3 && nose.x < 0.7 && nose.y > 0.15 && nose.y < 0.6, "nose at " + nose)
            verify(rect.x < nose.x && nose.x < rect.x + rect.width && rect.y < nose.y && nose.y < rect.y + rect.height,
                   "nose " + nose + " in " + rect)
            verify(tracker.leftEye.x < nose.x && nose.x < tracker.rightEye.x,
                   "eyes " + tracker.leftEye + " " + tracker.rightEye + " around the nose " + nose)
            verify(tracker.leftEye.y < tracker.mouth.y && tracker.nose.y < tracker.mouth.y)
            verify(tracker.faceWidth > 0.1 && tracker.faceWidth < 0.5, "face width " + tracker.faceWidth)
            verify(Math.abs(tracker.yaw) < 30 && Math.abs(tracker.roll) < 20,
                   "yaw " + tracker.yaw + ", roll " + tracker.roll)
            const glasses = findChild(view, "fx1")
            tryCompare(glasses, "opacity", 1)
            function shoot(name) {
                view.Window.window.update()
                frameWait.waitForRendering(view)
                verify(camLab.grab(view))
                verify(camLab.saveGrab(testShotsDir + "/" + name + ".png"))
            }
            shoot("facecam-fx-astronaut-1")
            // The room around her is cut away (the black stage shows through
            // at the top right), her suit is kept.
            const room = camLab.rgba(300, 15)
            verify(room[0] < 40 && room[1] < 40 && room[2] < 40, "room at the top right: " + room)
            const suit = camLab.rgba(40, 220)
            verify(suit[0] > 120, "suit at the bottom left: " + suit)
            // The sunglasses sit on her eyes.
            const eyes = glasses.mapToItem(view, glasses.width * glasses.ax, glasses.height * glasses.ay)
            const mid = Qt.point((tracker.leftEye.x + tracker.rightEye.x) / 2 * 320,
                                 (tracker.leftEye.y + tracker.rightEye.y) / 2 * 240)
            verify(Math.abs(eyes.x - mid.x) < 6 && Math.abs(eyes.y - mid.y) < 6, "glasses at " + eyes + ", eyes at " + mid)
            // The pan moves her to the left; the tracker follows.
            const first = nose.x
            tryVerify(function() { return tracker.nose.x < first - 0.05 }, 10000,
                      "followed the pan from " + first + " to " + tracker.nose.x)
            verify(tracker.faceFound && tracker.meshActive)
            shoot("facecam-fx-astronaut-2")
            view.destroy(); stage.destroy()
        }
    }
}
