import QtQuick
import QtQuick3D
import QtTest
import Korvel
import "qrc:/pad3d"

// The 3D controller view's orientation display, stepped frame by frame with
// a given frame time while the view is hidden (so no frame of its own runs),
// and the parts of the 3D controller following buttons, sticks, triggers and
// the light colour.
TestCase {
    id: testCase
    name: "ControllerOverlay3D"

    Component { id: viewComp; ControllerOverlay3D { width: 320; height: 200; visible: false } }
    Component { id: padComp; Pad3DModel {} }

    readonly property real dt: 1 / 60

    function about(axis, degrees) {
        const h = degrees * Math.PI / 360
        const s = Math.sin(h)
        return Qt.quaternion(Math.cos(h), axis.x * s, axis.y * s, axis.z * s)
    }
    function angleOf(q) {
        return 2 * Math.acos(Math.min(1, Math.abs(q.scalar))) * 180 / Math.PI
    }
    function run(view, frames) {
        for (let i = 0; i < frames; ++i)
            view.step(dt)
    }
    function sameRotation(a, b, eps) {
        const d = Math.abs(a.scalar * b.scalar + a.x * b.x + a.y * b.y + a.z * b.z)
        return Math.abs(1 - d) < eps
    }

    function test_identityStaysAtRest() {
        const view = createTemporaryObject(viewComp, testCase)
        verify(view)
        run(view, 30)
        verify(sameRotation(view.tilt, Qt.quaternion(1, 0, 0, 0), 1e-6), view.tilt.toString())
        verify(view.hasYaw)
        fuzzyCompare(view.yawRef, 0, 1e-9)
    }

    function test_noOrientationShowsRestAndKeepsHeading() {
        const view = createTemporaryObject(viewComp, testCase)
        run(view, 5)
        view.orientation = about(Qt.vector3d(0, 1, 0), 60)
        run(view, 20)
        const ref = view.yawRef
        verify(ref > 0.1, ref)
        verify(view.hasYaw)
        verify(angleOf(view.tilt) > 10)
        for (const q of [Qt.quaternion(0, 0, 0, 0), Qt.quaternion(0.3, 0, 0.2, 0)]) {
            view.orientation = q
            view.step(dt)
            compare(view.tilt, Qt.quaternion(1, 0, 0, 0))
            compare(view.yawRef, ref)
            verify(view.hasYaw)
        }
    }

    function test_negatedQuaternionShowsTheSame() {
        const a = createTemporaryObject(viewComp, testCase)
        const b = createTemporaryObject(viewComp, testCase)
        const q = Qt.quaternion(0.8, 0.3, -0.4, 0.33)
        a.orientation = q
        b.orientation = Qt.quaternion(-q.scalar, -q.x, -q.y, -q.z)
        for (let i = 0; i < 40; ++i) {
            a.step(dt)
            b.step(dt)
            verify(sameRotation(a.tilt, b.tilt, 1e-6), "frame " + i)
            fuzzyCompare(a.yawRef, b.yawRef, 1e-9)
        }
    }

    function test_pitchSettlesAndStays() {
        const view = createTemporaryObject(viewComp, testCase)
        view.orientation = about(Qt.vector3d(1, 0, 0), 30)
        run(view, 60)
        fuzzyCompare(angleOf(view.tilt), 30, 0.2)
        verify(view.tilt.x * view.tilt.scalar > 0, "nose up is about +X")
        run(view, 600)
        fuzzyCompare(angleOf(view.tilt), 30, 0.2)
        verify(sameRotation(view.tilt, about(Qt.vector3d(1, 0, 0), 30), 1e-6))
    }

    function test_turnShowsAndEasesBack() {
        const view = createTemporaryObject(viewComp, testCase)
        run(view, 10)
        view.orientation = about(Qt.vector3d(0, 1, 0), 90)
        run(view, 6)
        // Nearly the whole turn at once (limited to the largest tilt).
        verify(angleOf(view.tilt) > 75, angleOf(view.tilt))
        verify(view.tilt.y > 0, "a left turn is counter-clockwise from above")
        run(view, 84)
        // 1.5 s after the turn about a third of it remains.
        fuzzyCompare(angleOf(view.tilt), 33, 1.5)
        run(view, 900)
        verify(angleOf(view.tilt) < 0.5, angleOf(view.tilt))
    }

    function test_rollsAreLimited_data() {
        return [
            { tag: "90", roll: 90, shown: 80.7 },
            { tag: "120", roll: 120, shown: 81.8 },
            { tag: "179", roll: 179, shown: 77.5 },
            { tag: "-120", roll: -120, shown: 81.8 },
        ]
    }
    function test_rollsAreLimited(data) {
        const view = createTemporaryObject(viewComp, testCase)
        view.orientation = about(Qt.vector3d(0, 0, 1), data.roll)
        run(view, 120)
        fuzzyCompare(angleOf(view.tilt), data.shown, 0.1)
        verify(view.tilt.z * data.roll > 0, "rolled the same way")
        fuzzyCompare(view.yawRef, 0, 1e-9)
    }

    function test_recenterTakesHeadingAsForward() {
        const view = createTemporaryObject(viewComp, testCase)
        run(view, 10)
        view.orientation = about(Qt.vector3d(0, 1, 0), 60)
        run(view, 10)
        const before = angleOf(view.tilt)
        verify(before > 50, before)
        view.recenter()
        verify(!view.hasYaw)
        view.step(dt)
        verify(view.hasYaw)
        fuzzyCompare(view.yawRef, Math.PI / 3, 1e-9)
        // The shown heading closes half the gap per frame.
        fuzzyCompare(angleOf(view.tilt), before / 2, 1.5)
        view.step(dt)
        fuzzyCompare(angleOf(view.tilt), before / 4, 1.5)
    }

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
        return node.scene ? find(node.scene, name) : null
    }

    // A value of its own, not a reference that follows the property.
    function copy(v) {
        return Qt.vector3d(v.x, v.y, v.z)
    }

    function isPink(model) {
        for (let i = 0; i < model.materials.length; ++i)
            if (!Qt.colorEqual(model.materials[i].baseColor, "#E8185D"))
                return false
        return model.materials.length > 0
    }

    function test_viewHoldsTheModelAndBindsIt() {
        const view = createTemporaryObject(viewComp, testCase)
        const pad = find(view, "pad")
        verify(pad, "the 3D controller is in the view's scene")
        view.buttons = 0x4001
        view.lx = -0.5
        view.r2 = 0.75
        view.lightColor = "#0000ff"
        compare(pad.buttons, 0x4001)
        compare(pad.lx, -0.5)
        compare(pad.r2, 0.75)
        verify(Qt.colorEqual(pad.lightColor, "#0000ff"))
        const node = find(view, "modelNode")
        compare(node.scale, Qt.vector3d(100, 100, 100))
        view.tilt = about(Qt.vector3d(1, 0, 0), 20)
        verify(sameRotation(find(view, "tiltNode").rotation, view.tilt, 1e-6))
    }

    function test_partsPressedByTheirBit_data() {
        return [
            { tag: "touchpad", bit: 0x4000, z: 0.25, axis: "z" },
            { tag: "stick_L", bit: 0x400, z: 0.28, axis: "z" },
            { tag: "stick_R", bit: 0x800, z: 0.28, axis: "z" },
            { tag: "dpad_up", bit: 0x40, z: 0.286, axis: "z" },
            { tag: "dpad_down", bit: 0x80, z: 0.286, axis: "z" },
            { tag: "dpad_left", bit: 0x10, z: 0.286, axis: "z" },
            { tag: "dpad_right", bit: 0x20, z: 0.286, axis: "z" },
            { tag: "btn_triangle", bit: 0x8, z: 0.297, axis: "z" },
            { tag: "btn_circle", bit: 0x2, z: 0.282, axis: "z" },
            { tag: "btn_cross", bit: 0x1, z: 0.285, axis: "z" },
            { tag: "btn_square", bit: 0x4, z: 0.304, axis: "z" },
            { tag: "L1", bit: 0x100, y: 0.577, axis: "y" },
            { tag: "R1", bit: 0x200, y: 0.577, axis: "y" },
            { tag: "btn_create", bit: 0x2000, z: 0.294, axis: "z" },
            { tag: "btn_options", bit: 0x1000, z: 0.294, axis: "z" },
            { tag: "btn_ps", bit: 0x8000, z: 0.257, axis: "z" },
        ]
    }
    function test_partsPressedByTheirBit(data) {
        const pad = createTemporaryObject(padComp, testCase)
        const part = find(pad, data.tag)
        verify(part, data.tag)
        const rest = copy(part.position)
        verify(!isPink(part))
        // Every other bit leaves it alone.
        pad.buttons = 0xffff & ~data.bit
        compare(part.position, rest)
        verify(!isPink(part))
        pad.buttons = data.bit
        verify(isPink(part))
        if (data.axis === "z") {
            fuzzyCompare(rest.z, data.z, 1e-6)
            fuzzyCompare(part.position.z, data.z - 0.03, 1e-6)
            compare(part.position.y, rest.y)
        } else {
            fuzzyCompare(rest.y, data.y, 1e-6)
            fuzzyCompare(part.position.y, data.y - 0.03, 1e-6)
            compare(part.position.z, rest.z)
        }
        compare(part.position.x, rest.x)
        pad.buttons = 0
        compare(part.position, rest)
        verify(!isPink(part))
    }

    function test_partsThatNeverPress() {
        const pad = createTemporaryObject(padComp, testCase)
        const names = ["body", "lightbar", "L2", "R2", "btn_mute"]
        const rest = names.map(function (n) { return copy(find(pad, n).position) })
        pad.buttons = 0xffff
        for (let i = 0; i < names.length; ++i) {
            compare(find(pad, names[i]).position, rest[i], names[i])
            verify(!isPink(find(pad, names[i])), names[i])
        }
        compare(find(pad, "btn_mute").position, Qt.vector3d(0, -0.095, 0.212))
    }

    function test_sticksTilt() {
        const pad = createTemporaryObject(padComp, testCase)
        const left = find(pad, "stick_L")
        const right = find(pad, "stick_R")
        pad.lx = 1
        fuzzyCompare(left.eulerRotation.y, -30, 1e-3)
        fuzzyCompare(left.eulerRotation.x, 0, 1e-3)
        pad.lx = 0
        pad.ly = 1
        fuzzyCompare(left.eulerRotation.x, 30, 1e-3)
        fuzzyCompare(left.eulerRotation.y, 0, 1e-3)
        pad.rx = -0.5
        pad.ry = -1
        fuzzyCompare(right.eulerRotation.y, 15, 1e-3)
        fuzzyCompare(right.eulerRotation.x, -30, 1e-3)
        fuzzyCompare(left.eulerRotation.x, 30, 1e-3)
    }

    function test_triggersTurnAndGlow_data() {
        return [
            { tag: "half", value: 0.5, angle: -13, color: "#E8185D", glow: Qt.vector3d(0.7, 0.075, 0.25) },
            { tag: "full", value: 1, angle: -26, color: "#E8185D", glow: Qt.vector3d(1.4, 0.15, 0.5) },
            { tag: "just above", value: 0.03, angle: -0.78, color: "#E8185D", glow: Qt.vector3d(0.042, 0.0045, 0.015) },
            { tag: "resting touch", value: 0.02, angle: -0.52, color: "#26272e", glow: Qt.vector3d(0.028, 0.003, 0.01) },
            { tag: "released", value: 0, angle: 0, color: "#26272e", glow: Qt.vector3d(0, 0, 0) },
        ]
    }
    function test_triggersTurnAndGlow(data) {
        const pad = createTemporaryObject(padComp, testCase)
        for (const side of [{ part: "L2", prop: "l2" }, { part: "R2", prop: "r2" }]) {
            pad.l2 = 0
            pad.r2 = 0
            pad[side.prop] = data.value
            const trigger = find(pad, side.part)
            const other = find(pad, side.part === "L2" ? "R2" : "L2")
            fuzzyCompare(trigger.eulerRotation.x, data.angle, 1e-3)
            const m = trigger.materials[0]
            verify(Qt.colorEqual(m.baseColor, data.color), side.part + " " + m.baseColor)
            fuzzyCompare(m.emissiveFactor.x, data.glow.x, 1e-5)
            fuzzyCompare(m.emissiveFactor.y, data.glow.y, 1e-5)
            fuzzyCompare(m.emissiveFactor.z, data.glow.z, 1e-5)
            compare(other.eulerRotation.x, 0)
            verify(Qt.colorEqual(other.materials[0].baseColor, "#26272e"))
        }
    }

    function test_lightBar_data() {
        return [
            { tag: "bright red", color: "#ff0000", glow: Qt.vector3d(6, 0, 0), on: true },
            { tag: "blue", color: "#0000ff", glow: Qt.vector3d(0, 0, 6), on: true },
            { tag: "transparent", color: "transparent", glow: Qt.vector3d(0.04, 0.04, 0.05), on: false },
            { tag: "transparent red", color: "#00ff0000", glow: Qt.vector3d(0.04, 0.04, 0.05), on: false },
            { tag: "too dark", color: "#161616", glow: Qt.vector3d(0.04, 0.04, 0.05), on: false },
        ]
    }
    function test_lightBar(data) {
        const pad = createTemporaryObject(padComp, testCase, { lightColor: data.color })
        compare(pad.lightOn, data.on)
        const m = find(pad, "lightbar").materials[0]
        fuzzyCompare(m.emissiveFactor.x, data.glow.x, 1e-5)
        fuzzyCompare(m.emissiveFactor.y, data.glow.y, 1e-5)
        fuzzyCompare(m.emissiveFactor.z, data.glow.z, 1e-5)
        verify(Qt.colorEqual(m.baseColor, "#272730"))
    }

    function test_modelFrame() {
        const pad = createTemporaryObject(padComp, testCase)
        compare(pad.press, 0.03)
        const ds = find(pad, "DualSense")
        verify(sameRotation(ds.rotation, Qt.quaternion(0, 0, 1, 0), 1e-6))
        fuzzyCompare(ds.scale.x, 0.195684, 1e-6)
        let count = 0
        for (let i = 0; i < ds.children.length; ++i)
            if (ds.children[i].source !== undefined)
                ++count
        compare(count, 21)
    }
}
