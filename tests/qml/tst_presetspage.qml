import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The Game presets page on a presets double: what the rows show for the
// entries the engine lists, which calls the buttons make, and how the page
// follows the engine's signals and the attached game. Saving, loading and
// the pictures are tried on the real controller.
TestCase {
    id: testCase
    name: "PresetsPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    TestShots { id: shots }

    Component {
        id: presetsComp
        QtObject {
            property var presets: []
            property bool enabled: true
            property string activeExe: ""
            property string activeName: ""
            property string loadingExe: ""
            property var calls: []
            // has() answers from this, which carries no notification.
            readonly property var known: ({})
            function know(list) {
                for (const k in known)
                    delete known[k]
                for (let i = 0; i < list.length; ++i)
                    known[list[i]] = true
            }

            function has(exe) { return known[String(exe).trim().toLowerCase()] === true }
            function saveCurrent(exe, name) { calls = calls.concat([["save", exe, name]]) }
            function loadWorkspace(exe) { calls = calls.concat([["load", exe]]); return "" }
            function remove(exe) { calls = calls.concat([["remove", exe]]) }
        }
    }

    property var win: null
    property var gp: null

    function entry(exe, name, extra) {
        const e = { exe: exe, name: name, saved: "2026-10-24T18:03:12", keys: 12, window: "", thumb: "" }
        for (const k in extra)
            e[k] = extra[k]
        return e
    }

    function init() {
        app.reset()
        gp = createTemporaryObject(presetsComp, testCase)
        app.presets = gp
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.page = 14
        win.width = 1040
        win.height = 720
        win.show()
        tryCompare(win, "visible", true)
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        app.presets = null
        app.attached = false
        app.attachedExe = ""
        app.attachedTitle = ""
    }

    function child(name, under) {
        const item = findChild(under ? under : win.contentItem, name)
        verify(item, "no " + name)
        return item
    }
    function rowDescription(row) { return row.children[0].children[1].text }

    function test_rowsShowTheListedEntries() {
        gp.presets = [entry("alpha.exe", "alpha", { window: "1280×720 at 10, 20" }),
                      entry("beta.exe", "<b>Beta</b>", { keys: 3 })]
        gp.presetsChanged()
        const first = child("presetRow0")
        const second = child("presetRow1")
        compare(child("presetName", first).text, "alpha")
        compare(child("presetFacts", first).text, "alpha.exe · 12 values · saved 2026-10-24 18:03")
        compare(child("presetWindow", first).text, "Game window: 1280×720 at 10, 20")
        compare(child("presetWindow", second).text,
                "Game window place not saved yet — save the preset again to keep it")
        // Names from window titles are plain text.
        compare(child("presetName", second).text, "<b>Beta</b>")
        compare(child("presetName", second).textFormat, Text.PlainText)
        compare(child("thumbPlaceholder", second).text, "Picture comes the next time this preset is used")
        verify(!child("thumbMouse", second).enabled)
        const box = child("thumbBox", second)
        compare(box.width, 192)
        compare(box.height, 108)
        compare(box.radius, 8)
        verify(Qt.colorEqual(box.color, Theme.bg))
        verify(Qt.colorEqual(box.border.color, Theme.border))
        compare(child("loadButton", second).Accessible.name, "Load preset <b>Beta</b>")
        compare(child("removeButton", second).Accessible.name, "Remove preset <b>Beta</b>")
        compare(box.Accessible.name, "View picture of <b>Beta</b>")
        verify(!child("emptyCaption").visible)
        const shot = shots.save(child("presetsPage"), "presets-double")
        tryVerify(function() { return shot.done })
        verify(shot.ok)
    }

    function test_loadButtonFollowsTheAttachedGameAndTheLoad() {
        gp.presets = [entry("game.exe", "Game"), entry("other.exe", "Other")]
        gp.know(["game.exe", "other.exe"])
        gp.presetsChanged()
        const here = child("loadButton", child("presetRow0"))
        const other = child("loadButton", child("presetRow1"))
        compare(here.text, "Load")
        verify(here.highlighted)
        compare(here.ToolTip.text, "Start the game, attach it, and put its cards, crop and window where you saved them")
        compare(here.ToolTip.delay, 500)

        app.attachedExe = "Game.EXE"
        app.attached = true
        compare(here.text, "Load again")
        verify(!here.highlighted)
        compare(here.ToolTip.text, "Put this preset's cards, crop and game window back")
        compare(other.text, "Load")
        // The save row sees the preset of the attached game.
        compare(child("saveButton").text, "Save preset again")
        verify(!child("saveButton").highlighted)

        gp.loadingExe = "other.exe"
        compare(other.text, "Starting…")
        verify(!other.enabled)
        verify(here.enabled)
        gp.loadingExe = ""
        compare(other.text, "Load")

        // The rows are laid out before they take clicks, and each click
        // waits until what the one before it started is done.
        tryVerify(function() { return other.mapToItem(win.contentItem, other.width, 0).x <= win.width })
        mouseClick(other)
        tryCompare(gp, "calls", [["load", "other.exe"]])
        const remove = child("removeButton", child("presetRow0"))
        tryVerify(function() { return remove.visible && remove.enabled && !other.pressed
                                      && remove.mapToItem(win.contentItem, remove.width, 0).x <= win.width })
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        mouseClick(remove)
        tryCompare(gp, "calls", [["load", "other.exe"], ["remove", "game.exe"]])
    }

    function test_saveRowFollowsTheListWithoutANotificationOfHas() {
        const row = child("saveRow")
        const save = child("saveButton")
        compare(row.label, "Attach to a game to save a preset for it")
        compare(rowDescription(row), "")
        verify(!save.enabled)
        verify(child("emptyCaption").visible)

        app.attachedExe = "Game.EXE"
        app.attachedTitle = ""
        app.attached = true
        compare(row.label, "This game: Game.EXE")
        compare(rowDescription(row), "Saves the layout and recording options you have right now.")
        compare(save.text, "Save preset for this game")
        verify(save.highlighted)
        compare(save.Accessible.name, "Save preset for this game")
        verify(save.enabled)
        // No window title: saved under the program name.
        mouseClick(save)
        compare(gp.calls, [["save", "Game.EXE", "Game.EXE"]])

        // The engine stores the preset: only presetsChanged tells the page.
        gp.know(["game.exe"])
        compare(save.text, "Save preset for this game")
        gp.presets = [entry("game.exe", "Game.EXE")]
        gp.presetsChanged()
        compare(save.text, "Save preset again")
        compare(save.Accessible.name, "Save preset for this game")
        compare(rowDescription(row), "Saving again replaces the preset with the layout you have now.")
        verify(!child("emptyCaption").visible)

        app.attachedTitle = "The Game"
        mouseClick(save)
        compare(gp.calls[1], ["save", "Game.EXE", "The Game"])

        // Removed: back to the first state.
        gp.know([])
        gp.presets = []
        gp.presetsChanged()
        compare(save.text, "Save preset for this game")
        verify(child("emptyCaption").visible)
    }

    function test_useRowAndSwitch() {
        const row = child("useRow")
        const sw = child("useSwitch")
        compare(rowDescription(row), "A preset remembers every card's place, size and on/off, the crop, the crosshair, the status bar and the recording options for one game.")
        verify(sw.checked)
        compare(sw.Accessible.name, "Use game presets")
        mouseClick(sw)
        compare(gp.enabled, false)
        // Changed elsewhere: the switch follows.
        gp.enabled = true
        verify(sw.checked)

        app.attachedExe = "game.exe"
        app.attached = true
        gp.activeName = "My Game"
        compare(rowDescription(row), "Using \"My Game\" for game.exe. Detaching puts your previous layout back (except what you changed while playing).")
    }

    function test_withoutEngineEverythingIsEmptyAndDisabled() {
        app.presets = null
        app.attached = true
        app.attachedExe = "game.exe"
        compare(rowDescription(child("useRow")), "")
        verify(!child("useSwitch").checked)
        verify(!child("useSwitch").enabled)
        verify(!child("saveButton").enabled)
        verify(!child("emptyCaption").visible)
        compare(findChild(win.contentItem, "presetRow0"), null)
    }
}
