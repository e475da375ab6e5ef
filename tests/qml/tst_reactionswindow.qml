import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "ReactionsWindow"
    when: windowShown
    width: 400
    height: 300
    visible: true

    property Window currentOverlay: null
    Component {
        id: windowComp
        ReactionsWindow { overlay: testCase.currentOverlay }
    }
    // The overlay window as the reactions window reads it: its place and
    // where its card set stands in it.
    Component {
        id: overlayDouble
        Window {
            property rect cardsRect: Qt.rect(0, 0, width, height)
            x: 100; y: 50; width: 1280; height: 720
            visible: false
            flags: Qt.Tool | Qt.FramelessWindowHint
        }
    }
    Component { id: linkComp; LinkRoomDouble { active: true; state: "ready" } }

    function init() {
        app.reset()
    }

    function cleanup() {
        testLog.stop()
        currentOverlay = null
    }

    function layerRect(win) {
        const layer = findChild(win.contentItem, "reactionsLayer")
        verify(layer)
        return Qt.rect(win.x + layer.x, win.y + layer.y, layer.width, layer.height)
    }

    function test_window() {
        const overlay = createTemporaryObject(overlayDouble, testCase)
        currentOverlay = overlay
        testLog.start()
        const win = createTemporaryObject(windowComp, testCase)
        verify(win)
        compare(app.registeredReactions.length, 1)
        verify(app.registeredReactions[0] === win)
        compare(win.title, "KORVEL reactions")
        const want = Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
                     | Qt.WindowDoesNotAcceptFocus
        compare(win.flags & want, want)
        verify(Qt.colorEqual(win.color, "transparent"))
        verify(!win.visible)

        // The column at the card set's bottom right: right margin 8, bottom
        // margin 96, height min(420, half the set).
        compare(layerRect(win), Qt.rect(100 + 1280 - 8 - 180, 50 + 720 - 96 - 360, 180, 360))

        overlay.show()
        tryVerify(function () { return win.visible }, 1000, "not shown with the overlay")
        // Shown whether the cards are on or not, like the column in the
        // card sets.
        app.overlayEnabled = false
        verify(win.visible)
        app.overlayEnabled = true
        overlay.hide()
        tryVerify(function () { return !win.visible }, 1000, "not hidden with the overlay")
        compare(testLog.lines().filter(function (l) { return l.startsWith("reactions: ") }),
                ["reactions: shown", "reactions: hidden"])
    }

    function test_follows_the_game_and_the_crop() {
        const overlay = createTemporaryObject(overlayDouble, testCase)
        currentOverlay = overlay
        const win = createTemporaryObject(windowComp, testCase)
        // A larger game: the column keeps its margins and is at most 420.
        overlay.width = 1920
        overlay.height = 1080
        overlay.cardsRect = Qt.rect(0, 0, 1920, 1080)
        compare(layerRect(win), Qt.rect(100 + 1920 - 8 - 180, 50 + 1080 - 96 - 420, 180, 420))
        // Cards inside a crop.
        overlay.cardsRect = Qt.rect(400, 100, 800, 600)
        compare(layerRect(win), Qt.rect(100 + 400 + 800 - 8 - 180, 50 + 100 + 600 - 96 - 300, 180, 300))
    }

    function test_reactions_fly_in_it() {
        const link = createTemporaryObject(linkComp, testCase)
        app.link = link
        const overlay = createTemporaryObject(overlayDouble, testCase)
        currentOverlay = overlay
        const win = createTemporaryObject(windowComp, testCase)
        const layer = findChild(win.contentItem, "reactionsLayer")
        link.reaction("Ada", "#4dabf7", "heart", 3)
        compare(layer.live, 3)
        compare(layer.burstTotal, 3)
        compare(app.inputRectCalls, [], "the window takes no clicks, it reports no rectangle")
    }
}
