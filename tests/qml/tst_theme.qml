import QtQuick
import QtTest
import Korvel

TestCase {
    name: "Theme"

    function init() { Theme.accent = "#e954b5" }
    function cleanupTestCase() { Theme.accent = "#e954b5" }

    function test_accentText_data() {
        return [
            { tag: "default pink", accent: "#e954b5", text: "#ffffff" },
            { tag: "blue", accent: "#3d8bff", text: "#ffffff" },
            { tag: "cyan", accent: "#18b8d9", text: "#ffffff" },
            { tag: "green", accent: "#2fcf7a", text: "#141a22" },
            { tag: "amber", accent: "#f5b324", text: "#141a22" },
            { tag: "white", accent: "#ffffff", text: "#141a22" },
            { tag: "black", accent: "#000000", text: "#ffffff" },
            { tag: "grey 9e, L 0.6196", accent: "#9e9e9e", text: "#ffffff" },
            { tag: "grey 9f, L 0.6235", accent: "#9f9f9f", text: "#141a22" },
        ]
    }
    function test_accentText(data) {
        Theme.accent = data.accent
        verify(Qt.colorEqual(Theme.accentText, data.text), "" + Theme.accentText)
    }

    function test_derivedColoursFollowInOneStep() {
        const fixed = [Theme.marker, Theme.kindReplay, Theme.kindShot, Theme.kindVertical,
                       Theme.success, Theme.warning, Theme.danger]
        Theme.accent = "#f5b324"
        verify(Qt.colorEqual(Theme.accentPressed, Qt.darker("#f5b324", 1.18)))
        verify(Qt.colorEqual(Theme.accentSoft, Qt.tint("#f5b324", "#99ffffff")))
        verify(Qt.colorEqual(Theme.accentText, "#141a22"))
        const after = [Theme.marker, Theme.kindReplay, Theme.kindShot, Theme.kindVertical,
                       Theme.success, Theme.warning, Theme.danger]
        for (let i = 0; i < fixed.length; ++i)
            verify(Qt.colorEqual(fixed[i], after[i]), "fixed colour " + i + " changed")
    }

    function test_accentSoft_data() {
        return [
            { tag: "white", accent: "#ffffff", r: 1, g: 1, b: 1 },
            { tag: "black", accent: "#000000", r: 0.6, g: 0.6, b: 0.6 },
            { tag: "pink", accent: "#e954b5", r: 0.6 + 0.4 * 0xe9 / 255, g: 0.6 + 0.4 * 0x54 / 255, b: 0.6 + 0.4 * 0xb5 / 255 },
        ]
    }
    function test_accentSoft(data) {
        Theme.accent = data.accent
        const c = Theme.accentSoft
        fuzzyCompare(c.r, data.r, 0.005)
        fuzzyCompare(c.g, data.g, 0.005)
        fuzzyCompare(c.b, data.b, 0.005)
        compare(c.a, 1)
    }

    function test_accentPressedIsDarkerValue() {
        Theme.accent = "#e954b5"
        const base = Qt.color("#e954b5")
        fuzzyCompare(Theme.accentPressed.hsvValue, base.hsvValue / 1.18, 0.005)
        fuzzyCompare(Theme.accentPressed.hsvHue, base.hsvHue, 0.005)
        fuzzyCompare(Theme.accentPressed.hsvSaturation, base.hsvSaturation, 0.005)
    }

    function test_fixedTokens() {
        verify(Qt.colorEqual(Theme.bg, "#0b0f14"))
        verify(Qt.colorEqual(Theme.surface, "#141a22"))
        verify(Qt.colorEqual(Theme.overlay, Qt.rgba(0, 0, 0, 0.6)))
        verify(Qt.colorEqual(Theme.glass, Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.66)))
        compare(Theme.space12, 48)
        compare(Theme.radiusChip, 999)
        compare(Theme.durDialog, 200)
    }
}
