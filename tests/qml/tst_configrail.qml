import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The rail's attached-game card and recording pill on the controller double.
TestCase {
    id: testCase
    name: "ConfigRail"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: gamesComp; FakeGames {} }
    Component {
        id: captureComp
        QtObject {
            property bool recording: false
            property int seconds: 0
            property int toggles: 0
            function toggleRecording() { ++toggles }
        }
    }
    Component { id: studioStandIn; Item { property bool editing: false } }

    property var windows: []

    function init() {
        app.reset()
    }

    function cleanup() {
        for (let i = 0; i < windows.length; ++i)
            if (windows[i] && typeof windows[i].hide === "function")
                windows[i].hide()
        windows = []
    }

    function makeWindow() {
        const w = createTemporaryObject(winComp, testCase)
        verify(w)
        windows.push(w)
        w.show()
        tryCompare(w, "visible", true)
        return w
    }

    // A dialog of the game card (popups are no visual children).
    function dialog(w, name) {
        const card = child(w, "gameCard")
        for (let i = 0; i < card.data.length; ++i)
            if (card.data[i].objectName === name)
                return card.data[i]
        verify(false, "no " + name)
    }

    function child(w, name) {
        const item = findChild(w.contentItem, name)
        verify(item, "no " + name)
        return item
    }

    function test_gameCardStates() {
        const w = makeWindow()
        const state = child(w, "gameState")
        const title = child(w, "gameTitle")
        const exe = child(w, "gameExe")
        const attach = child(w, "attachButton")
        const detach = child(w, "detachButton")
        const close = child(w, "closeGameBtn")
        compare(state.text, "No game attached")
        verify(!title.visible)
        verify(!exe.visible)
        compare(attach.text, "Attach to game…")
        verify(!detach.visible)
        verify(!close.visible, "no launcher: no close button")

        app.attachedTitle = "A game with a really long title that does not fit in the rail at all"
        app.attachedExe = ""
        app.attached = true
        compare(state.text, "Attached")
        verify(title.visible)
        tryVerify(function () { return title.truncated })
        compare(exe.text, "(unknown program)")
        compare(attach.text, "Change")
        verify(detach.visible)
        verify(!close.visible)

        attach.clicked()
        compare(app.openPickerCount, 1)
        detach.clicked()
        compare(app.detachCount, 1)
    }

    function test_closeAndForceQuit() {
        const games = createTemporaryObject(gamesComp, testCase)
        app.games = games
        app.attachedTitle = "Test Game"
        app.attachedExe = "game.exe"
        app.attached = true
        const w = makeWindow()
        const close = child(w, "closeGameBtn")
        verify(close.visible)
        verify(close.enabled)
        compare(close.text, "Close game")
        compare(close.Accessible.name, "Close game")

        close.clicked()
        const closeDialog = dialog(w, "closeGameDialog")
        tryCompare(closeDialog, "opened", true)
        compare(closeDialog.title, "Close Test Game?")
        // Detached while open: the dialog keeps the game it named.
        app.attachedTitle = ""
        compare(closeDialog.title, "Close Test Game?")
        closeDialog.accept()
        compare(games.closeCalls, [""])

        games.closing = true
        compare(close.text, "Closing…")
        verify(!close.enabled)
        app.attached = false
        verify(close.visible, "a pending close keeps the button")
        games.forceQuitReady = true
        compare(close.text, "Force quit")
        verify(close.enabled)
        verify(Qt.colorEqual(close.Material.foreground, Theme.danger))
        games.closingKey = "abcdef0123456789"
        close.clicked()
        const force = dialog(w, "forceQuitDialog")
        tryCompare(force, "opened", true)
        force.reject()
        compare(games.killCalls, [])
        close.clicked()
        tryCompare(force, "opened", true)
        force.accept()
        compare(games.killCalls, ["abcdef0123456789"])
        games.closing = false
        games.forceQuitReady = false
        verify(!close.visible)
    }

    function test_recordingPill() {
        const capture = createTemporaryObject(captureComp, testCase)
        const w = makeWindow()
        const pill = child(w, "recPill")
        verify(!pill.visible, "no capture path")
        app.capture = capture
        verify(!pill.visible)
        capture.recording = true
        capture.seconds = 3725
        verify(pill.visible)
        compare(child(w, "recText").text, "REC 62:05 · Stop")
        capture.seconds = 59
        compare(child(w, "recText").text, "REC 0:59 · Stop")
        mouseClick(pill)
        compare(capture.toggles, 1)

        // Folded: a 44 px circle around the dot.
        const stack = findChild(w.contentItem, "pageStack")
        const host = createTemporaryObject(studioStandIn, testCase)
        const kids = []
        for (let i = 0; i < stack.children.length; ++i)
            kids.push(i === 12 ? host : stack.children[i])
        stack.children = kids
        w.page = 12
        host.editing = true
        verify(w.navFolded)
        tryCompare(pill, "width", 44)
        compare(pill.height, 44)
        verify(!child(w, "recText").visible)
        verify(!child(w, "gameCard").visible)
        verify(!child(w, "trayCaption").visible)
        mouseClick(pill)
        compare(capture.toggles, 2)
    }
}
