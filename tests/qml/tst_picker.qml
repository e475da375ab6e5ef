import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

TestCase {
    id: testCase
    name: "Picker"
    when: windowShown

    Component { id: pickerComp; PickerWindow {} }

    // Ten windows, three of them games, front-most first.
    readonly property var desktop: [
        { id: "0x1", title: "Notes", exe: "notepad.exe", pid: 11, game: false, hint: "" },
        { id: "0x2", title: "Space Rocks", exe: "rocks.exe", pid: 12, game: true, hint: "SDL" },
        { id: "0x3", title: "Terminal", exe: "xterm", pid: 13, game: false, hint: "" },
        { id: "0x4", title: "Castle Siege", exe: "siege.exe", pid: 14, game: true, hint: "Steam" },
        { id: "0x5", title: "Mail", exe: "mail.exe", pid: 15, game: false, hint: "" },
        { id: "0x6", title: "Admin tool", exe: "", pid: 16, game: false, hint: "" },
        { id: "0x7", title: "Kart Rally", exe: "kart.exe", pid: 0, game: true, hint: "" },
        { id: "0x8", title: "Browser", exe: "browser.exe", pid: 18, game: false, hint: "" },
        { id: "0x9", title: "Files", exe: "files.exe", pid: 19, game: false, hint: "" },
        { id: "0xa", title: "Music", exe: "music.exe", pid: 20, game: false, hint: "" },
    ]
    readonly property var noGames: [
        { id: "0x1", title: "Notes", exe: "notepad.exe", pid: 11, game: false, hint: "" },
        { id: "0x3", title: "Terminal", exe: "xterm", pid: 13, game: false, hint: "" },
    ]

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function child(picker, name) {
        const c = findChild(picker.contentItem, name)
        verify(c, "no child " + name)
        return c
    }

    // Opens a picker on `windows` and waits for the showing's reset to run.
    function openPicker(windows) {
        app.nextWindows = windows
        const picker = createTemporaryObject(pickerComp, testCase)
        verify(picker)
        const before = app.refreshCount
        picker.show()
        tryCompare(app, "refreshCount", before + 1)
        tryVerify(function () { return picker.active }, 5000)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        picker.contentItem.Window.window.update()
        frameWait.waitForRendering(picker.contentItem)
        return picker
    }

    function rowItem(picker, i) {
        const list = child(picker, "list")
        list.positionViewAtIndex(i, ListView.Contain)
        const item = list.itemAtIndex(i)
        verify(item, "no row " + i)
        return item
    }

    function titles(picker) {
        return picker.rows.map(function (r) { return r.title })
    }

    function test_gamesOnlyRule() {
        const picker = openPicker(desktop)
        compare(picker.gameCount, 3)
        verify(picker.gamesOnlyActive)
        compare(titles(picker), ["Space Rocks", "Castle Siege", "Kart Rally"])
        compare(child(picker, "list").count, 3)
        compare(child(picker, "statusLabel").text, "3 game(s) · 7 other window(s) hidden")

        // The switch writes the controller's setting.
        const sw = child(picker, "gamesOnlySwitch")
        verify(sw.checked)
        mouseClick(sw)
        compare(app.pickerGamesOnly, false)
        verify(!sw.checked)
        compare(picker.rows.length, 10)
        compare(child(picker, "statusLabel").text, "Showing every window.")

        // The switch follows the controller when it changes elsewhere.
        app.pickerGamesOnly = true
        verify(sw.checked)
        compare(picker.rows.length, 3)
    }

    function test_gamesOnlyWithoutGames() {
        const picker = openPicker(noGames)
        verify(!picker.gamesOnlyActive)
        compare(picker.rows.length, 2)
        compare(child(picker, "statusLabel").text,
                "No game detected — showing every window. Games launched as administrator can't be inspected.")
        app.pickerGamesOnly = false
        compare(child(picker, "statusLabel").text, "Showing every window.")
    }

    function test_search_data() {
        return [
            { tag: "case is ignored", text: "NOTE", games: false, expect: ["Notes"] },
            { tag: "program name", text: "siege.EXE", games: false, expect: ["Castle Siege"] },
            { tag: "across the title's end", text: "notes notepad", games: false, expect: ["Notes"] },
            { tag: "leading blank only after a blank", text: " x", games: false, expect: ["Terminal"] },
            { tag: "no trimming", text: "notes ", games: false, expect: ["Notes"] },
            { tag: "no wildcards", text: "no*s", games: false, expect: [] },
            { tag: "within games only", text: "r", games: true, expect: ["Space Rocks", "Kart Rally"] },
            { tag: "search ignores games-only count", text: "notes", games: true, expect: [] },
        ]
    }
    function test_search(data) {
        app.pickerGamesOnly = data.games
        const picker = openPicker(desktop)
        const field = child(picker, "search")
        field.text = data.text
        compare(picker.filter, data.text)
        compare(titles(picker), data.expect)
        // The games-only counts do not depend on the search.
        compare(picker.gameCount, 3)
    }

    function test_emptyListLabel() {
        const picker = openPicker([])
        const label = child(picker, "emptyLabel")
        verify(label.visible)
        compare(label.text, "No windows found")

        app.windows = desktop
        app.pickerGamesOnly = false
        verify(!label.visible)
        child(picker, "search").text = "<b>zzz</b>"
        verify(label.visible)
        compare(label.text, "Nothing matches \"<b>zzz</b>\"")
        compare(label.textFormat, Text.PlainText)
        child(picker, "search").text = ""
        verify(!label.visible)
        compare(child(picker, "list").count, 10)
    }

    function test_returnInSearchAttachesTheOnlyRow() {
        app.pickerGamesOnly = false
        const picker = openPicker(desktop)
        const field = child(picker, "search")
        verify(field.activeFocus)

        // Two matches: nothing happens.
        field.text = "o"
        verify(picker.rows.length > 1)
        keyClick(Qt.Key_Return)
        compare(app.attachCalls, [])
        verify(picker.visible)

        // No match: nothing happens either.
        field.text = "nothing like it"
        keyClick(Qt.Key_Return)
        compare(app.attachCalls, [])

        // The keypad's Enter is not handled.
        field.text = "castle"
        compare(picker.rows.length, 1)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        compare(app.attachCalls, [])
        verify(picker.visible)

        // One match and a failing attach: stays open, no message.
        app.attachResult = false
        keyClick(Qt.Key_Return)
        compare(app.attachCalls, ["0x4"])
        verify(picker.visible)

        app.attachResult = true
        keyClick(Qt.Key_Return)
        compare(app.attachCalls, ["0x4", "0x4"])
        tryVerify(function () { return !picker.visible })
    }

    function test_keyboardNavigation() {
        app.pickerGamesOnly = false
        const picker = openPicker(desktop)
        const list = child(picker, "list")
        compare(list.currentIndex, -1)
        verify(!child(picker, "attachButton").enabled)

        // Return in the list without a current row does nothing.
        list.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(app.attachCalls, [])

        // Down with no row to go to selects nothing.
        const field = child(picker, "search")
        field.text = "no such window"
        field.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, -1)
        verify(!child(picker, "attachButton").enabled)
        field.text = ""

        field.forceActiveFocus()
        keyClick(Qt.Key_Down)
        verify(list.activeFocus)
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, 1)
        verify(child(picker, "attachButton").enabled)
        keyClick(Qt.Key_Escape)
        verify(picker.visible)
        keyClick(Qt.Key_Return)
        compare(app.attachCalls, ["0x2"])
        tryVerify(function () { return !picker.visible })
    }

    function test_clickSelectsDoubleClickAttaches() {
        app.pickerGamesOnly = false
        const picker = openPicker(desktop)
        const list = child(picker, "list")
        mouseClick(rowItem(picker, 2))
        compare(list.currentIndex, 2)
        compare(app.attachCalls, [])
        verify(picker.visible)

        // A failing attach keeps the window open and its state.
        app.attachResult = false
        mouseDoubleClickSequence(rowItem(picker, 4))
        compare(app.attachCalls, ["0x5"])
        verify(picker.visible)

        app.attachResult = true
        mouseDoubleClickSequence(rowItem(picker, 3))
        compare(app.attachCalls, ["0x5", "0x4"])
        tryVerify(function () { return !picker.visible })
    }

    function test_buttons() {
        app.pickerGamesOnly = false
        const picker = openPicker(desktop)
        const attach = child(picker, "attachButton")
        verify(!attach.enabled)
        mouseClick(rowItem(picker, 1))
        verify(attach.enabled)
        mouseClick(attach)
        compare(app.attachCalls, ["0x2"])
        tryVerify(function () { return !picker.visible })

        const again = openPicker(desktop)
        mouseClick(rowItem(again, 1))
        mouseClick(child(again, "cancelButton"))
        tryVerify(function () { return !again.visible })
        compare(app.attachCalls, ["0x2"])
    }

    function test_resetOnEachShow() {
        app.pickerGamesOnly = false
        const picker = openPicker(desktop)
        const field = child(picker, "search")
        const list = child(picker, "list")
        field.text = "a"
        mouseClick(rowItem(picker, 1))
        compare(list.currentIndex, 1)
        picker.launchError = "Couldn't start Something."
        picker.close()
        tryVerify(function () { return !picker.visible })

        // The next showing enumerates anew and starts empty.
        app.nextWindows = noGames
        const hidden = app.hiddenFromCapture.length
        picker.show()
        tryCompare(app, "refreshCount", 2)
        compare(app.hiddenFromCapture.length, hidden + 1)
        verify(app.hiddenFromCapture[hidden] === picker)
        compare(field.text, "")
        compare(picker.filter, "")
        compare(list.currentIndex, -1)
        compare(picker.launchError, "")
        compare(titles(picker), ["Notes", "Terminal"])
        tryVerify(function () { return field.activeFocus })
    }

    function test_refreshButton() {
        const picker = openPicker(noGames)
        app.nextWindows = desktop
        mouseClick(child(picker, "refreshButton"))
        compare(app.refreshCount, 2)
        compare(picker.rows.length, 3)
    }

    function test_rowContent() {
        app.pickerGamesOnly = false
        const picker = openPicker(desktop.concat([
            { id: "0xb", title: "<i>Rich</i> &amp; title", exe: "<b>x</b>.exe", pid: 21, game: true, hint: "<u>h</u>" }
        ]))
        const cases = [
            { row: 0, badge: false, program: "notepad.exe", icon: "image://appicon/pid/11" },
            { row: 1, badge: true, badgeText: "GAME · SDL", program: "rocks.exe", icon: "image://appicon/pid/12" },
            { row: 3, badge: true, badgeText: "GAME · Steam", program: "siege.exe", icon: "image://appicon/pid/14" },
            { row: 5, badge: false, program: "(unknown program — may be running as administrator)", icon: "image://appicon/pid/16" },
            { row: 6, badge: true, badgeText: "GAME", program: "kart.exe", icon: "" },
            { row: 10, badge: true, badgeText: "GAME · <u>h</u>", program: "<b>x</b>.exe", icon: "image://appicon/pid/21" },
        ]
        for (let i = 0; i < cases.length; ++i) {
            const c = cases[i]
            const item = rowItem(picker, c.row)
            const title = findChild(item, "title")
            compare(title.text, picker.rows[c.row].title)
            compare(title.textFormat, Text.PlainText)
            const badge = findChild(item, "gameBadge")
            compare(badge.visible, c.badge, "badge of row " + c.row)
            if (c.badge)
                compare(badge.text, c.badgeText)
            const program = findChild(item, "program")
            compare(program.text, c.program)
            compare(program.textFormat, Text.PlainText)
            let icon = null
            for (let k = 0; k < item.contentItem.children.length; ++k)
                if (item.contentItem.children[k] instanceof Image)
                    icon = item.contentItem.children[k]
            verify(icon)
            compare(String(icon.source), c.icon, "icon of row " + c.row)
        }
    }

    function currentId(picker) {
        const list = child(picker, "list")
        return list.currentIndex < 0 ? "" : picker.rows[list.currentIndex].id
    }

    function test_selectionFollowsTheChosenWindow() {
        app.pickerGamesOnly = false
        const picker = openPicker(desktop)
        const list = child(picker, "list")
        const attach = child(picker, "attachButton")

        // Changes of the list with nothing chosen leave nothing current.
        app.nextWindows = desktop.slice().reverse()
        mouseClick(child(picker, "refreshButton"))
        compare(list.currentIndex, -1)
        verify(!attach.enabled)
        child(picker, "search").text = "e"
        compare(list.currentIndex, -1)
        child(picker, "search").text = ""

        // Castle Siege chosen; Refresh lists it elsewhere.
        app.nextWindows = desktop
        mouseClick(child(picker, "refreshButton"))
        mouseClick(rowItem(picker, 3))
        compare(currentId(picker), "0x4")
        const moved = desktop.slice(4, 8).concat(desktop.slice(0, 4)).concat(desktop.slice(8))
        app.nextWindows = moved
        mouseClick(child(picker, "refreshButton"))
        compare(list.currentIndex, 7)
        compare(currentId(picker), "0x4")

        // The search and "Games only" keep it current where it is listed.
        child(picker, "search").text = "s"
        verify(picker.rows.length > 2)
        verify(list.currentIndex > 0)
        compare(currentId(picker), "0x4")
        child(picker, "search").text = ""
        mouseClick(child(picker, "gamesOnlySwitch"))
        compare(titles(picker), ["Kart Rally", "Space Rocks", "Castle Siege"])
        compare(list.currentIndex, 2)
        compare(currentId(picker), "0x4")

        // Attach takes the chosen window, not the front-most one.
        app.attachResult = false
        mouseClick(attach)
        compare(app.attachCalls, ["0x4"])

        // Gone from the list: nothing is current and Attach is disabled, also
        // when the window comes back.
        app.nextWindows = desktop.filter(function (w) { return w.id !== "0x4" })
        mouseClick(child(picker, "refreshButton"))
        compare(list.currentIndex, -1)
        verify(!attach.enabled)
        app.nextWindows = desktop
        mouseClick(child(picker, "refreshButton"))
        compare(list.currentIndex, -1)
        verify(!attach.enabled)

        // The keyboard's choice is tracked the same way.
        const field = child(picker, "search")
        field.forceActiveFocus()
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(currentId(picker), "0x4")
        app.nextWindows = [desktop[6]].concat(desktop.filter(function (w) { return w.id !== "0x7" }))
        mouseClick(child(picker, "refreshButton"))
        compare(currentId(picker), "0x4")
        compare(list.currentIndex, 2)
    }
}
