import QtQuick
import QtQuick3D
import QtTest
import Korvel

// The axes sphere: which set each instance draws, where the coloured rings
// and arrows of the controller set point, and the world set's horizon, marks,
// forward arrowhead and glass shell.
TestCase {
    id: testCase
    name: "PadCompass3D"

    Component { id: compassComp; PadCompass3D {} }

    function find(node, name) {
        if (!node)
            return null
        if (node.objectName === name)
            return node
        const kids = node.children || []
        for (let i = 0; i < kids.length; ++i) {
            const hit = find(kids[i], name)
            if (hit)
                return hit
        }
        return null
    }
    function near(a, b, eps) {
        return Math.abs(a.x - b.x) < eps && Math.abs(a.y - b.y) < eps && Math.abs(a.z - b.z) < eps
    }
    function direction(node, v) {
        return node.mapDirectionToScene(v).normalized()
    }

    function test_eachInstanceDrawsOneSet() {
        const pad = createTemporaryObject(compassComp, testCase)
        verify(find(pad, "padSet").visible)
        verify(!find(pad, "worldSet").visible)
        const world = createTemporaryObject(compassComp, testCase, { world: true })
        verify(!find(world, "padSet").visible)
        verify(find(world, "worldSet").visible)
    }

    function test_controllerSetPointsAlongTheAxes() {
        const c = createTemporaryObject(compassComp, testCase)
        const up = Qt.vector3d(0, 1, 0)
        const cases = [
            { name: "pitchArrow", along: Qt.vector3d(1, 0, 0), color: c.pitchColor },
            { name: "yawArrow", along: Qt.vector3d(0, 1, 0), color: c.yawColor },
            { name: "rollArrow", along: Qt.vector3d(0, 0, -1), color: c.rollColor },
            // A ring's axis is its own Y.
            { name: "yawRing", along: Qt.vector3d(0, 1, 0), color: c.yawColor },
            { name: "pitchRing", along: Qt.vector3d(-1, 0, 0), color: c.pitchColor, eitherWay: true },
            { name: "rollRing", along: Qt.vector3d(0, 0, 1), color: c.rollColor, eitherWay: true },
        ]
        for (const k of cases) {
            const node = find(c, k.name)
            verify(node, k.name)
            const d = direction(node, up)
            const neg = Qt.vector3d(-d.x, -d.y, -d.z)
            verify(near(d, k.along, 1e-5) || (k.eitherWay && near(neg, k.along, 1e-5)), k.name + " " + d)
            verify(Qt.colorEqual(node.color, k.color), k.name)
        }
        compare(find(c, "pitchArrow").len, 23)
        compare(find(c, "yawRing").r, 21)
        verify(Qt.colorEqual(c.pitchColor, "#ff5a6e"))
        verify(Qt.colorEqual(c.rollColor, "#4da3ff"))
        verify(Qt.colorEqual(c.yawColor, "#53e0a1"))
        compare(find(c, "yawRing").geometry.rings, 160)
        compare(find(c, "yawRing").geometry.segments, 10)
        compare(find(c, "yawRing").materials[0].alphaMode, PrincipledMaterial.Blend)
    }

    function test_worldSetAgreesWithTheControllerAtRest() {
        const c = createTemporaryObject(compassComp, testCase)
        const w = createTemporaryObject(compassComp, testCase, { world: true })
        const horizon = find(w, "horizon")
        const ring = find(c, "yawRing")
        // The green ring lies in the horizon's plane, just inside it.
        verify(near(direction(horizon, Qt.vector3d(0, 1, 0)), direction(ring, Qt.vector3d(0, 1, 0)), 1e-6))
        fuzzyCompare(horizon.r, 22.6, 1e-6)
        verify(ring.r < horizon.r && horizon.r - ring.r < 2)
        // The blue arrow points at the yellow arrowhead, the red one at mark 3.
        const forward = find(w, "forward").scenePosition
        verify(near(forward, Qt.vector3d(0, 0, -26), 1e-5), forward)
        verify(near(direction(find(c, "rollArrow"), Qt.vector3d(0, 1, 0)), forward.normalized(), 1e-5))
        verify(near(direction(find(w, "forward"), Qt.vector3d(0, 1, 0)), Qt.vector3d(0, 0, -1), 1e-5))
        const marks = find(w, "marks")
        compare(marks.count, 12)
        verify(near(direction(find(c, "pitchArrow"), Qt.vector3d(0, 1, 0)), marks.objectAt(3).position.normalized(), 1e-5))
    }

    function test_compassMarks() {
        const w = createTemporaryObject(compassComp, testCase, { world: true })
        const marks = find(w, "marks")
        for (let i = 0; i < 12; ++i) {
            const m = marks.objectAt(i)
            const a = i * Math.PI / 6
            verify(near(m.position, Qt.vector3d(Math.sin(a) * 22.6, 0, -Math.cos(a) * 22.6), 1e-4), "mark " + i)
            compare(m.size, i % 3 === 0 ? 0.5 : 0.28)
            verify(Qt.colorEqual(m.color, i === 0 ? "#ffd166" : "#c9d1db"), "mark " + i)
        }
        // Clockwise seen from above: a quarter turn on is +X.
        verify(near(marks.objectAt(3).position, Qt.vector3d(22.6, 0, 0), 1e-4))
        w.radius = 30
        verify(near(marks.objectAt(6).position, Qt.vector3d(0, 0, 31.6), 1e-4))
    }

    function test_shellNeverCoversTheController() {
        const w = createTemporaryObject(compassComp, testCase, { world: true })
        const shell = find(w, "shell")
        compare(shell.materials[0].cullMode, Material.FrontFaceCulling)
        fuzzyCompare(shell.scale.x * 50, 22.6, 1e-5)
        fuzzyCompare(shell.materials[0].opacity, 0.03, 1e-6)
    }
}
