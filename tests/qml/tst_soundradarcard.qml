import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "SoundRadarCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: radarC } }
    Component { id: radarC; SoundRadarCard {} }
    Component { id: radarDoubleComp; SoundRadarDouble {} }
    Component { id: backdropC; Rectangle { width: 236; height: 260; color: "#3a5a78" } }

    SignalSpy { id: paintSpy; signalName: "painted" }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
        paintSpy.clear()
    }

    function withRadar(values) {
        app.soundRadar = createTemporaryObject(radarDoubleComp, testCase, values || {})
        return app.soundRadar
    }

    function makeCard(props, parentItem) {
        const host = createTemporaryObject(hostComp, parentItem || testCase, props || {})
        verify(host && host.body)
        return host.body
    }

    function sectors(values) {
        const out = []
        for (let i = 0; i < 24; ++i)
            out.push(values[i] === undefined ? 0 : values[i])
        return out
    }

    // A picture of the backdrop that holds the card, with the radar
    // canvas's place in it.
    function grab(card) {
        const canvas = findChild(card, "radar")
        const back = card.parent.parent.parent
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        canvas.Window.window.update()
        frameWait.waitForRendering(canvas)
        const at = canvas.mapToItem(back, 0, 0)
        return { image: grabImage(back), x: at.x, y: at.y }
    }

    // At a point of the canvas.
    function brightness(shot, x, y) {
        const c = shot.image.pixel(shot.x + x, shot.y + y)
        return c.r + c.g + c.b
    }

    function test_noRadar() {
        const card = makeCard()
        compare(app.useCalls.length, 0)
        verify(!card.listening)
        verify(!card.surround)
        compare(findChild(card, "modeLabel").text, "NO GAME")
        compare(findChild(card, "radar").valueAt(90), 0)
        compare(findChild(card, "levelFill").width, 0)
    }

    function test_registration() {
        const radar = withRadar()
        const host = createTemporaryObject(hostComp, testCase, { active: false })
        compare(app.useCalls.length, 0) // created inactive: not a user
        verify(!radar.enabled)
        host.active = true
        verify(radar.enabled)
        compare(app.useCalls[0][1], host.body)
        const other = createTemporaryObject(hostComp, testCase) // created active
        compare(app.useCalls.length, 2)
        compare(app.useCalls[1][2], true)
        host.active = false
        verify(radar.enabled)
        other.destroy()
        tryVerify(function () { return !radar.enabled })
    }

    function test_badge_data() {
        return [
            { tag: "not listening", listening: false, surround: false, text: "NO GAME", accent: false },
            { tag: "stereo", listening: true, surround: false, text: "L / R", accent: false },
            { tag: "surround", listening: true, surround: true, text: "360°", accent: true },
        ]
    }
    function test_badge(data) {
        withRadar({ listening: data.listening, surround: data.surround })
        const card = makeCard()
        const label = findChild(card, "modeLabel")
        const badge = findChild(card, "modeBadge")
        compare(label.text, data.text)
        compare(label.color, data.accent ? Theme.accent : Theme.textMuted)
        const a = Theme.accent
        compare(badge.color, data.accent ? Qt.rgba(a.r, a.g, a.b, 0.25) : Qt.rgba(1, 1, 1, 0.08))
        compare(badge.width, label.implicitWidth + 12)
        compare(badge.height, 18)
        compare(badge.x + badge.width, 196 - 10)
        compare(badge.y, 8)
    }

    function test_valueAt_data() {
        return [
            { tag: "on a sector", deg: 0, value: 1 },
            { tag: "between", deg: 7.5, value: 0.625 },
            { tag: "a quarter", deg: 3.75, value: 1 - 0.75 * (1 - Math.cos(Math.PI / 4)) / 2 },
            { tag: "across the seam", deg: 352.5, value: 0.5 },
            { tag: "negative", deg: -7.5, value: 0.5 },
            { tag: "a whole turn", deg: 360, value: 1 },
            { tag: "next sector", deg: 15, value: 0.25 },
            { tag: "far side", deg: 180, value: 0 },
        ]
    }
    function test_valueAt(data) {
        withRadar({ sectors: sectors([1, 0.25]) })
        const card = makeCard()
        fuzzyCompare(findChild(card, "radar").valueAt(data.deg), data.value, 1e-9)
    }

    // Ripples start only when the impact crosses 0.25 upwards, towards the
    // direction of that moment.
    function test_ripples() {
        const radar = withRadar({ listening: true })
        const card = makeCard()
        const canvas = findChild(card, "radar")
        radar.publish({ impact: 0.2, angle: 30 })
        compare(canvas.ripples.length, 0)
        radar.publish({ impact: 0.3, angle: 45 })
        compare(canvas.ripples.length, 1)
        compare(canvas.ripples[0].a, 45)
        fuzzyCompare(canvas.ripples[0].s, 0.3, 1e-6)
        radar.publish({ impact: 0.6, angle: 50 })
        radar.publish({ impact: 0.26, angle: 60 })
        compare(canvas.ripples.length, 1)
        radar.publish({ impact: 0.25, angle: 60 })
        compare(canvas.lastImpact, 0.25)
        radar.publish({ impact: 0.5, angle: -90 })
        compare(canvas.ripples.length, 2)
        compare(canvas.ripples[1].a, -90)

        // Ripples 900 ms old are dropped when the next one starts.
        canvas.ripples = [{ a: 0, t: Date.now() - 900, s: 1 }, { a: 10, t: Date.now() - 100, s: 1 }]
        radar.publish({ impact: 0.1 })
        radar.publish({ impact: 0.9, angle: 20 })
        compare(canvas.ripples.length, 2)
        compare(canvas.ripples[0].a, 10)
        compare(canvas.ripples[1].a, 20)
    }

    function test_repaints() {
        const radar = withRadar({ listening: true })
        const card = makeCard()
        const canvas = findChild(card, "radar")
        paintSpy.target = canvas
        tryVerify(function () { return paintSpy.count >= 1 })
        let before = paintSpy.count
        radar.publish({ sectors: sectors([0.5]) })
        tryVerify(function () { return paintSpy.count > before })
        // Nothing else repaints it.
        before = paintSpy.count
        wait(100)
        compare(paintSpy.count, before)
        // A new accent repaints at once, with the radar stopped.
        card.parent.parent.active = false
        verify(!radar.enabled)
        before = paintSpy.count
        Theme.accent = "#3399ff"
        tryVerify(function () { return paintSpy.count > before })
    }

    function test_levelBar() {
        const radar = withRadar({ listening: true })
        const card = makeCard()
        const bar = findChild(card, "levelBar")
        compare([bar.x, bar.y, bar.width, bar.height], [16, 220 - 11 - 3, 164, 3])
        radar.publish({ level: 0.5 })
        tryCompare(findChild(card, "levelFill"), "width", 82)
    }

    function test_layout() {
        withRadar()
        const card = makeCard({ displayScale: 2 })
        compare(card.width, 196)
        compare(card.height, 220)
        compare(card.radius, Theme.radiusCard)
        compare(card.parent.parent.implicitWidth, 392)
        const canvas = findChild(card, "radar")
        compare([canvas.x, canvas.width, canvas.height], [10, 176, 176])
        const f = findChild(card, "letterF")
        compare(f.y, canvas.y - 3)
        compare(f.x + f.width / 2, 98)
        compare(findChild(card, "letterL").x, 4)
        const r = findChild(card, "letterR")
        compare(r.x + r.width, 192)
        compare(findChild(card, "glass").opacity, 0.92)
    }

    // The mean brightness over a patch of the canvas between two
    // directions and two radii around its centre.
    function patch(image, deg0, deg1, r0, r1) {
        let sum = 0
        let n = 0
        for (let d = deg0; d <= deg1; d += 2) {
            const a = d * Math.PI / 180
            for (let r = r0; r <= r1; r += 2) {
                sum += brightness(image, Math.round(88 + Math.sin(a) * r), Math.round(88 - Math.cos(a) * r))
                ++n
            }
        }
        return sum / n
    }

    // The picture: the back half veiled without surround, the wave bulging
    // and the dot glowing towards the sound.
    function test_drawing() {
        const back = createTemporaryObject(backdropC, testCase)
        const radar = withRadar({ listening: true })
        const card = makeCard({ x: 20, y: 20 }, back)
        radar.publish({ sectors: sectors([]), level: 0 })
        let image = grab(card)
        const veiled = patch(image, 150, 210, 40, 70)
        const open = patch(image, -30, 30, 40, 70)
        verify(veiled < open - 0.05, "veiled " + veiled + " against " + open)
        const quietRight = patch(image, 75, 105, 44, 62)

        radar.publish({ surround: true })
        image = grab(card)
        const unveiled = patch(image, 150, 210, 40, 70)
        verify(unveiled > veiled + 0.05, "unveiled " + unveiled + " against " + veiled)

        // A full sound to the right: the line bulges out to about 76 there,
        // the glow dot sits on the rim at 90 degrees.
        const s = sectors([])
        s[6] = 1
        s[5] = 0.5
        s[7] = 0.5
        radar.publish({ surround: false, sectors: s, level: 1, angle: 90 })
        image = grab(card)
        verify(brightness(image, 88 + 80, 88) > 2.4, "dot " + brightness(image, 88 + 80, 88))
        const right = patch(image, 75, 105, 44, 62)
        verify(right > quietRight + 0.1, "bulge " + right + " against " + quietRight)
        verify(patch(image, 255, 285, 44, 62) < right - 0.1, "left against right")
    }
}
