import QtQuick
import QtTest
import Korvel

// The angle dial: the number's sign and rounding, where the needle points,
// no folding of large angles, and the caption with and without its hint.
TestCase {
    id: testCase
    name: "PadDial"
    when: windowShown
    width: 400
    height: 300
    visible: true

    Component { id: dialComp; PadDial { label: "Pitch"; hint: "nose up +"; color: "#ff5a6e" } }

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const hit = find(item.children[i], name)
            if (hit)
                return hit
        }
        return null
    }

    // Where the needle's tip points, in degrees clockwise from the top.
    function tipBearing(dial) {
        const shaft = find(dial, "shaft")
        const face = find(dial, "face")
        const tip = shaft.mapToItem(face, shaft.width / 2, 0)
        const dx = tip.x - face.width / 2
        const dy = tip.y - face.height / 2
        let b = Math.atan2(dx, -dy) * 180 / Math.PI
        return b < 0 ? b + 360 : b
    }

    function tickBearing(dial, i) {
        const tick = find(dial, "tick" + i)
        const face = find(dial, "face")
        const p = tick.mapToItem(face, tick.width / 2, 0)
        let b = Math.atan2(p.x - face.width / 2, -(p.y - face.height / 2)) * 180 / Math.PI
        return b < 0 ? b + 360 : b
    }

    function test_valueAndNeedle_data() {
        return [
            { tag: "0", angle: 0, text: "0°", bearing: 0 },
            { tag: "45", angle: 45, text: "+45°", bearing: 45 },
            { tag: "-90", angle: -90, text: "-90°", bearing: 270 },
            { tag: "0.4", angle: 0.4, text: "+0°", bearing: 0.4 },
            { tag: "-0.4", angle: -0.4, text: "0°", bearing: 359.6 },
            { tag: "0.5", angle: 0.5, text: "+1°", bearing: 0.5 },
            { tag: "-0.5", angle: -0.5, text: "0°", bearing: 359.5 },
            { tag: "-0.6", angle: -0.6, text: "-1°", bearing: 359.4 },
            { tag: "200", angle: 200, text: "+200°", bearing: 200 },
            { tag: "-200", angle: -200, text: "-200°", bearing: 160 },
        ]
    }
    function test_valueAndNeedle(data) {
        const dial = createTemporaryObject(dialComp, testCase, { angle: data.angle })
        compare(find(dial, "value").text, data.text)
        fuzzyCompare(tipBearing(dial), data.bearing, 0.05)
        compare(find(dial, "needle").rotation, data.angle)
    }

    function test_needleMeetsTheTicks() {
        const dial = createTemporaryObject(dialComp, testCase)
        fuzzyCompare(tickBearing(dial, 0), 0, 0.01)
        fuzzyCompare(tickBearing(dial, 3), 90, 0.01)
        fuzzyCompare(tickBearing(dial, 9), 270, 0.01)
        // The top tick takes the dial's colour, the others the muted text's;
        // every 90° is longer.
        verify(Qt.colorEqual(find(dial, "tick0").color, "#ff5a6e"))
        verify(Qt.colorEqual(find(dial, "tick1").color, Theme.textMuted))
        compare(find(dial, "tick3").height, 9)
        compare(find(dial, "tick4").height, 5)
        dial.angle = 45
        fuzzyCompare(tipBearing(dial), (tickBearing(dial, 0) + tickBearing(dial, 3)) / 2, 0.05)
        dial.angle = -90
        fuzzyCompare(tipBearing(dial), tickBearing(dial, 9), 0.05)
        // The shaft reaches from 12 px below the rim to the centre.
        const shaft = find(dial, "shaft")
        compare(shaft.height, 40)
        compare(shaft.y, 12)
    }

    function test_coloursAndCaption() {
        const dial = createTemporaryObject(dialComp, testCase)
        const face = find(dial, "face")
        verify(Qt.colorEqual(face.color, "#0e131a"))
        verify(Qt.colorEqual(face.border.color, Qt.rgba(1, 0x5a / 255, 0x6e / 255, 0.55)))
        verify(Qt.colorEqual(find(dial, "labelText").color, "#ff5a6e"))
        compare(find(dial, "labelText").text, "Pitch")
        verify(Qt.colorEqual(find(dial, "value").color, Theme.text))
        verify(Qt.colorEqual(find(dial, "hintText").color, Theme.textMuted))
        compare(dial.implicitWidth, 132)
    }

    function test_emptyHintShrinksTheDial() {
        const dial = createTemporaryObject(dialComp, testCase)
        const hint = find(dial, "hintText")
        verify(hint.visible)
        const tall = dial.implicitHeight
        compare(tall, 104 + find(dial, "caption").implicitHeight + 8)
        dial.hint = ""
        verify(!hint.visible)
        // The column lays itself out again before the next frame.
        const low = 104 + find(dial, "labelText").implicitHeight + 8
        tryCompare(dial, "implicitHeight", low)
        verify(low < tall, low + " < " + tall)
        dial.hint = "right side down +"
        tryCompare(dial, "implicitHeight", tall)
    }
}
