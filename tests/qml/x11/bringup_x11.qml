import QtQuick
import QtTest
import Korvel

// Runs on the X server of the test session, with its window manager: whether
// a brought-up window takes the focus is the window manager's decision.
TestCase {
    id: testCase
    name: "BringUpX11"
    when: windowShown

    Component { id: mainComp; Main {} }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
    }

    function test_normalModeActivates() {
        const root = createTemporaryObject(mainComp, testCase)
        app.showPickerRequested()
        tryVerify(function () { return root.picker.active }, 10000, "the picker did not take the focus")
    }

    function test_quietModeLeavesTheFocus() {
        app.testQuiet = true
        const root = createTemporaryObject(mainComp, testCase)
        const own = testCase.Window.window
        own.requestActivate()
        tryVerify(function () { return own.active }, 10000)

        for (let round = 0; round < 2; ++round) {
            app.showPickerRequested()
            tryCompare(root.picker, "visible", true)
            tryCompare(app, "refreshCount", round + 1)
            // Give the window manager time to (not) move the focus.
            wait(700)
            verify(!root.picker.active, "round " + round)
            verify(own.active, "round " + round)
            root.picker.close()
            tryCompare(root.picker, "visible", false)
        }
    }
}
