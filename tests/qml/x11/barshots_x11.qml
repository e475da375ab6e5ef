import QtQuick
import QtTest
import Korvel
import ".."
import "../statusbar"

// The status bar drawn by the X server's OpenGL path (the tinted icons need
// it) with every chip showing, and with its card menu open, saved to the
// build folder's test-shots/ to be looked at.
TestCase {
    id: testCase
    name: "BarShotsX11"
    when: windowShown
    width: 1900
    height: 520
    visible: true

    Component { id: cardComp; CardDouble {} }
    Component { id: captureComp; RecorderDouble {} }
    Component { id: verticalComp; VerticalDouble {} }
    Component { id: cropComp; CropStateDouble {} }
    Component { id: micComp; MicDouble {} }
    Component { id: goLiveComp; GoLiveDouble {} }
    Component { id: linkComp; LinkServiceDouble {} }
    Component {
        id: stageComp
        Rectangle {
            property alias bar: bar
            color: "#3a5f7a"
            width: 1880
            height: 500
            StatusBar { id: bar; x: 10; y: 430 }
        }
    }

    TestShots { id: shots }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
    }

    function save(item, name) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        frameWait.waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    function icon(name) {
        return "qrc:/qt/qml/Korvel/res/icons/" + name + ".svg"
    }

    function test_everyChip() {
        app.attached = true
        app.gameForeground = true
        app.barPinned = true
        app.attachedTitle = "Space Game"
        app.capture = createTemporaryObject(captureComp, testCase,
                                            { recording: true, seconds: 75, replayEnabled: true, replayActive: true })
        app.vertical = createTemporaryObject(verticalComp, testCase)
        app.crop = createTemporaryObject(cropComp, testCase, { enabled: true, label: "16:9" })
        app.mic = createTemporaryObject(micComp, testCase)
        app.goLive = createTemporaryObject(goLiveComp, testCase,
                                           { live: true, state: "live", seconds: 754, enabledCount: 1 })
        app.link = createTemporaryObject(linkComp, testCase, { active: true, state: "ready", friendCount: 2 })
        const names = [["cam", "Facecam"], ["clock", "Clock"], ["chat", "Chat"], ["gamepad", "Controller"],
                       ["stats", "PC stats"]]
        const cards = names.map(function (n, i) {
            return { card: createTemporaryObject(cardComp, testCase, { on: i !== 2 }), icon: icon(n[0]), name: n[1] }
        })
        const stage = createTemporaryObject(stageComp, testCase, { x: 10, y: 10 })
        const bar = stage.bar
        bar.cards = cards
        compare(bar.height, 52)
        compare(findChild(bar, "recordChip").text, "1:15")
        save(stage, "status-bar-x11")
        // The tinted icons: the hidden cards and the pinned bar.
        app.overlayEnabled = false
        bar.menuOpen = true
        save(stage, "status-bar-x11-menu")
        // A ticking clock keeps its width.
        const chip = findChild(bar, "recordChip")
        const w = chip.width
        app.capture.seconds = 81
        compare(chip.text, "1:21")
        compare(chip.width, w)
    }
}
