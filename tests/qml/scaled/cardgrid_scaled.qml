import QtQuick
import QtQuick.Window
import QtTest
import Korvel
import "../cards"

// Runs on the X server of the test session with the program scaled by 1.5:
// every card edge has to lie on an even logical pixel there (2 logical
// pixels = 3 physical ones).
TestCase {
    id: testCase
    name: "CardGridScaled"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: setComp; OverlayCards { width: 1283; height: 721 } }
    Component { id: micC; DesignCard { implicitWidth: 321; implicitHeight: 111 } }
    Component { id: clockC; DesignCard { implicitWidth: 247; implicitHeight: 99 } }
    Component { id: logoC; RadiusCard { implicitWidth: 133; implicitHeight: 53 } }
    Component { id: keysC; FrameRadiusCard {} }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
    }

    function test_edgesOnEvenPixels_data() {
        return [
            { tag: "base 1", baseScale: 1 },
            { tag: "base 1.37", baseScale: 1.37 },
            { tag: "base 0.5", baseScale: 0.5 },
        ]
    }
    function test_edgesOnEvenPixels(data) {
        app.seedOverlayValues({ keys_on: true, keys_x: 0.33, keys_y: 0.41, mic_scale: 1.13 })
        const set = createTemporaryObject(setComp, testCase, {
            baseScale: data.baseScale, contents: { mic: micC, clock: clockC, logo: logoC, keys: keysC } })
        verify(set)
        compare(Screen.devicePixelRatio, 1.5)
        let cards = 0
        for (let i = 0; i < set.children.length; ++i) {
            const f = set.children[i]
            if (f.cardId === undefined || f.width === 0)
                continue
            ++cards
            compare(f.grid, 2, f.cardId)
            for (const edge of [f.x, f.y, f.x + f.width, f.y + f.height])
                compare(edge % 2, 0, f.cardId + " edge at " + edge)
        }
        compare(cards, 4)
    }
}
