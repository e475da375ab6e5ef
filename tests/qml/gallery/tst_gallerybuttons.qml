import QtQuick
import QtTest
import QtQuick.Controls
import Korvel

// The gallery page's three buttons: geometry that follows the texts, the
// accessible name, the key chip and the second line, the disabled look and
// the colours of the plain, primary and danger looks.
TestCase {
    id: testCase
    name: "GalleryButtons"
    width: 600
    height: 300
    visible: true
    when: windowShown

    Component { id: gButton; GButton {} }
    Component { id: histButton; HistButton {} }
    Component { id: iconButton; IconButton {} }

    SignalSpy { id: clicks; signalName: "clicked" }

    // Colours as drawn: eight bits a channel.
    function sameColor(a, b) {
        return Qt.color(a).toString() === Qt.color(b).toString()
    }

    function child(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === name)
                return c
            const inner = child(c, name)
            if (inner)
                return inner
        }
        return null
    }

    function make(comp, props) {
        const b = createTemporaryObject(comp, testCase, Object.assign({ x: 20, y: 20 }, props || {}))
        verify(b)
        clicks.clear()
        clicks.target = b
        return b
    }

    function cleanup() {
        Theme.accent = "#e954b5"
        mouseMove(testCase, 590, 290)
    }

    function test_labelAndWidth() {
        const b = make(gButton, { text: "Close" })
        const label = child(b, "label")
        verify(!child(b, "icon").visible)
        compare(label.mapToItem(b, 0, 0).x, 11, "no gap before the label without an icon")
        compare(b.width, label.implicitWidth + 22)
        const closeWidth = b.width
        b.text = "Stop"
        compare(b.width, label.implicitWidth + 22, "the width follows at once")
        verify(b.width !== closeWidth)
        tryVerify(() => label.mapToItem(b, 0, 0).x === 11)
        b.icon = "res/icons/folder.svg"
        compare(b.width, label.implicitWidth + 16 + 8 + 22)
        tryVerify(() => child(b, "icon").mapToItem(b, 0, 0).x === 11)
        compare(label.mapToItem(b, 0, 0).x, 11 + 16 + 8)
        b.kbd = "Esc"
        compare(b.width, label.implicitWidth + 16 + 8 + child(b, "kbd").width + 8 + 22)
        compare(b.height, 42)
        compare(b.radius, 12)
    }

    function test_accessibleName() {
        const b = make(gButton, { text: "Copy" })
        compare(b.Accessible.name, "Copy")
        compare(b.Accessible.role, Accessible.Button)
        b.text = "Copied"
        compare(b.Accessible.name, "Copied", "follows the text")
        b.accessibleName = "Copy to clipboard"
        b.text = "Copy"
        compare(b.Accessible.name, "Copy to clipboard")
        const i = make(iconButton, { icon: "res/icons/play.svg" })
        compare(i.Accessible.name, "")
        compare(i.Accessible.role, Accessible.Button)
        const h = make(histButton, { text: "Undo" })
        compare(h.Accessible.name, "Undo")
    }

    function test_keyChipAndSecondLine() {
        const b = make(gButton, { text: "Close", kbd: "E" })
        const kbd = child(b, "kbd")
        verify(kbd.visible)
        compare([kbd.width, kbd.height], [18, 18])
        compare(kbd.radius, 5)
        b.kbd = "Esc"
        verify(kbd.width > 18)
        compare(kbd.height, 18)
        b.kbd = ""
        verify(!kbd.visible)
        const label = child(b, "label")
        b.sub = "fast cut · no re-encode"
        compare(b.height, 50)
        compare(label.font.pixelSize, 14)
        compare(label.font.weight, Font.Bold)
        verify(child(b, "sub").visible)
        compare(child(b, "sub").font.pixelSize, 11)
        b.sub = ""
        compare(b.height, 42)
        compare(label.font.pixelSize, 13)
        compare(label.font.weight, Font.DemiBold)
        verify(!child(b, "sub").visible)
    }

    function test_disabledUnderThePointer() {
        const b = make(gButton, { text: "Save frame", enabled: false })
        mouseMove(b, 10, 10)
        tryVerify(() => sameColor(b.color, Theme.surfaceHover), 2000, "the fill follows the pointer")
        compare(b.opacity, 0.5)
        compare(child(b, "mouse").cursorShape, Qt.ArrowCursor)
        mouseClick(b)
        b.Accessible.pressAction()
        compare(clicks.count, 0)
        b.enabled = true
        compare(child(b, "mouse").cursorShape, Qt.PointingHandCursor)
        compare(b.opacity, 1)
        mouseClick(b)
        b.Accessible.pressAction()
        compare(clicks.count, 2)
        mouseClick(b, 5, 5, Qt.RightButton)
        compare(clicks.count, 2, "only the left button clicks")
    }

    function alpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }

    function test_looks() {
        const danger = make(gButton, { text: "Delete", icon: "res/icons/folder.svg", danger: true, kbd: "D" })
        verify(sameColor(danger.color, alpha(Theme.danger, 0.12)))
        compare(danger.border.width, 1)
        verify(sameColor(danger.border.color, alpha(Theme.danger, 0.4)))
        verify(sameColor(child(danger, "label").color, "#ff9292"))
        const tint = child(danger, "iconTint")
        verify(tint.active, "a danger icon is always recoloured")
        verify(sameColor(tint.item.color, "#ff9292"), String(tint.item.color))
        mouseMove(danger, 5, 5)
        tryVerify(() => sameColor(danger.color, alpha(Theme.danger, 0.24)))

        const plain = make(gButton, { text: "Copy", icon: "res/icons/folder.svg" })
        verify(sameColor(plain.color, Theme.surfaceRaised))
        verify(!child(plain, "iconTint").active, "a plain icon is drawn as it is")
        verify(sameColor(plain.border.color, Theme.border))

        const primary = make(gButton, { text: "Edit in Studio", icon: "res/icons/folder.svg", primary: true,
                                        sub: "second", kbd: "E", y: 120 })
        compare(primary.border.width, 0)
        verify(sameColor(primary.color, Theme.accent))
        verify(!child(primary, "iconTint").active, "white on the default accent")
        mouseMove(primary, 5, 5)
        verify(!sameColor(primary.color, Theme.accentPressed), "the fill fades, not jumps")
        tryVerify(() => sameColor(primary.color, Theme.accentPressed), 2000)
        verify(sameColor(Theme.accentPressed, Qt.darker(Theme.accent, 1.18)))

        mouseMove(testCase, 590, 290)
        Theme.accent = "#ffe066"
        compare(Theme.accentText.toString(), "#141a22")
        tryVerify(() => sameColor(primary.color, "#ffe066"), 2000)
        verify(sameColor(child(primary, "label").color, "#141a22"))
        verify(sameColor(child(primary, "sub").color, "#141a22"))
        verify(sameColor(child(primary, "kbd").children[0].color, "#141a22"))
        verify(sameColor(child(primary, "kbd").color, Qt.rgba(0, 0, 0, 0.18)))
        const ptint = child(primary, "iconTint")
        verify(ptint.active, "dark icons on a light accent")
        verify(sameColor(ptint.item.color, "#141a22"))
    }

    function test_histButton() {
        const h = make(histButton, { text: "Undo", icon: "res/icons/back.svg" })
        compare(h.height, 32)
        mouseMove(h, 5, 5)
        tryVerify(() => sameColor(child(h, "background").color, Theme.surfaceHover))
        frameWait.waitForRendering(h)
        verify(!h.ToolTip.visible, "no tool tip without a tip")
        h.tip = "Undo: Move   Ctrl+Z"
        compare(h.ToolTip.delay, 400)
        tryVerify(() => h.ToolTip.visible, 3000, "shown after its delay")
        compare(h.ToolTip.text, "Undo: Move   Ctrl+Z")
        h.tip = ""
        tryVerify(() => !h.ToolTip.visible)
        mouseClick(h)
        compare(clicks.count, 1)
        h.enabled = false
        compare(h.opacity, 0.35)
        mouseClick(h)
        h.Accessible.pressAction()
        compare(clicks.count, 1, "disabled: no click")
        h.enabled = true
        h.iconRight = true
        verify(child(h, "icon").mapToItem(h, 0, 0).x > child(h, "label").mapToItem(h, 0, 0).x)
    }

    function test_iconButton() {
        const i = make(iconButton, { icon: "res/icons/play.svg", accessibleName: "Play clip" })
        compare([i.width, i.height, i.radius], [30, 30, 15])
        compare(i.color, Qt.rgba(0, 0, 0, 0))
        mouseMove(i, 15, 15)
        tryVerify(() => sameColor(i.color, Theme.surfaceHover))
        compare(child(i, "mouse").cursorShape, Qt.PointingHandCursor)
        mouseClick(i)
        i.Accessible.pressAction()
        compare(clicks.count, 2)
        compare(child(i, "icon").width, 18)
    }
}
