import QtQuick
import QtTest
import Korvel

// The seek bar's drawing and presses, and the thumbnail badge; pictures of
// both at twice their size in test-shots/.
Item {
    id: root
    width: 460
    height: 120

    TestShots { id: shots }

    Seek {
        id: seek
        x: 20; y: 20
        width: 400
        duration: 10000
        position: 2500
        markers: [1000, 5000, 25000]
    }
    SignalSpy { id: seekSpy; target: seek; signalName: "seekTo" }

    Badge {
        id: badge
        x: 20; y: 60
        text: "REPLAY"
        tint: Theme.kindReplay
    }

    TestCase {
        name: "SeekBadge"
        when: windowShown

        function ticks() {
            const rep = findChild(seek, "ticks")
            const out = []
            for (let i = 0; i < rep.count; ++i)
                out.push(rep.itemAt(i))
            return out
        }

        function init() {
            seek.duration = 10000
            seek.position = 2500
            seek.markers = [1000, 5000, 25000]
            seekSpy.clear()
        }

        function test_geometry() {
            const track = findChild(seek, "track"), played = findChild(seek, "played"), knob = findChild(seek, "knob")
            compare(track.y, 6); compare(track.height, 4); compare(track.width, 400)
            compare(track.color, Theme.border)
            compare(played.width, 100); compare(played.color, Theme.accent)
            compare(knob.x, 92); compare(knob.width, 16); compare(knob.color, Theme.text)
            compare(seek.implicitHeight, 16)
            const t = ticks()
            compare(t.length, 3)
            compare(t.map(r => r.x), [39, 199, 399]) // the marker past the end sits at the bar's end
            t.forEach(function (r) {
                compare(r.y, 2); compare(r.width, 3); compare(r.height, 12); compare(r.color, Theme.marker)
            })
            seek.position = 20000
            compare(played.width, 400)
            seek.position = -5
            compare(played.width, 0)
        }

        function test_press_data() {
            // x on the mouse area, which starts 6 px left of the bar.
            return [
                { tag: "start of the bar", x: 6, ms: 0 },
                { tag: "middle", x: 206, ms: 5000 },
                { tag: "left margin clamps", x: 1, ms: 0 },
                { tag: "right margin clamps", x: 410, ms: 10000 }
            ]
        }
        function test_press(data) {
            const area = findChild(seek, "seekArea")
            compare(area.x, -6)
            mousePress(area, data.x, 14)
            mouseRelease(area, data.x, 14)
            compare(seekSpy.count, 1)
            fuzzyCompare(seekSpy.signalArguments[0][0], data.ms, 0.001)
        }

        function test_drag() {
            const area = findChild(seek, "seekArea")
            mousePress(area, 106, 14)
            mouseMove(area, 306, 14)
            mouseRelease(area, 306, 14)
            verify(seekSpy.count >= 2)
            fuzzyCompare(seekSpy.signalArguments[0][0], 2500, 0.001)
            fuzzyCompare(seekSpy.signalArguments[seekSpy.count - 1][0], 7500, 0.001)
            mouseMove(area, 50, 14)
            const after = seekSpy.count
            mouseMove(area, 80, 14)
            compare(seekSpy.count, after) // moves without a press emit nothing
        }

        function test_noDuration() {
            seek.duration = 0
            compare(ticks().length, 0)
            compare(findChild(seek, "played").width, 0)
            const area = findChild(seek, "seekArea")
            mousePress(area, 206, 14)
            mouseMove(area, 250, 14)
            mouseRelease(area, 250, 14)
            compare(seekSpy.count, 0)
        }

        function test_badge() {
            compare(badge.implicitHeight, 19)
            compare(badge.radius, 6)
            fuzzyCompare(badge.color.a, 0.82, 0.005)
            compare(Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 1), Theme.bg)
            const label = badge.children[0]
            compare(label.color, Theme.kindReplay)
            compare(label.font.pixelSize, 10)
            verify(label.font.bold)
            compare(badge.implicitWidth, label.implicitWidth + 12)
            const plain = createTemporaryObject(Qt.createComponent("qrc:/qt/qml/Korvel/Badge.qml"), root)
            compare(plain.tint, Theme.text)
        }

        function grab2x(item, name) {
            const state = { done: false, ok: false }
            item.grabToImage(function (result) {
                state.ok = result.saveToFile(testShotsDir + "/" + name + ".png")
                state.done = true
            }, Qt.size(item.width * 2, item.height * 2))
            tryVerify(() => state.done)
            verify(state.ok, name)
        }

        function test_shots() {
            seek.position = 4000
            grab2x(root, "seek-badge")
        }
    }
}
