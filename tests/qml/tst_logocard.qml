import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "LogoCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: logoC } }
    Component { id: logoC; LogoCard {} }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function test_designSize() {
        const host = createTemporaryObject(hostComp, testCase)
        const card = host.body
        const name = findChild(card, "name")
        compare(card.implicitHeight, 52)
        compare(card.implicitWidth, 40 + 10 + name.implicitWidth + 24)
        compare(card.radius, 12)
        verify(!("active" in card))
        const logo = findChild(card, "logo")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        card.Window.window.update()
        frameWait.waitForRendering(card)
        compare(logo.mapToItem(card, 0, 0).x, 12)
        compare(card.width - name.mapToItem(card, name.width, 0).x, 12)
        compare(logo.mapToItem(card, 0, 0).y, 6)
    }

    function test_scaleAndAccent() {
        const host = createTemporaryObject(hostComp, testCase, { displayScale: 2 })
        const card = host.body
        const logo = findChild(card, "logo")
        tryCompare(logo, "status", Image.Ready)
        compare(logo.sourceSize, Qt.size(80, 80))
        const onScreen = logo.mapToItem(testCase, 40, 40)
        const origin = logo.mapToItem(testCase, 0, 0)
        compare(onScreen.x - origin.x, 80)
        compare(onScreen.y - origin.y, 80)
        host.Window.window.update()
        frameWait.waitForRendering(host)
        const before = grabImage(host)
        Theme.accent = "#3399ff"
        host.Window.window.update()
        frameWait.waitForRendering(host)
        const after = grabImage(host)
        verify(before.equals(after), "the accent changes nothing on the logo card")
    }
}
