// A deliberate binding loop and a deliberate polish loop in a test document:
// the run must report both test functions as failed, and the clean one as
// passed (see loop_warnings.h and the test entry that runs this file).
import QtQuick
import QtQuick.Layouts
import QtTest

TestCase {
    id: testCase
    name: "Loops"
    width: 300
    height: 100
    visible: true
    when: windowShown

    Component {
        id: bindingLoop
        Item {
            width: height + 1
            height: width + 1
        }
    }

    // The first item's width feeds the second's implicit width (in a
    // handler, not a binding), which takes width from the first again.
    Component {
        id: polishLoop
        RowLayout {
            width: 200
            spacing: 0
            Rectangle {
                Layout.fillWidth: true
                implicitWidth: 10
                implicitHeight: 10
                onWidthChanged: grower.implicitWidth = grower.implicitWidth + 1
            }
            Rectangle {
                id: grower
                implicitWidth: 20
                implicitHeight: 10
            }
        }
    }

    function test_bindingLoop() {
        verify(createTemporaryObject(bindingLoop, testCase) !== null)
    }

    function test_polishLoop() {
        const layout = createTemporaryObject(polishLoop, testCase)
        verify(layout !== null)
        frameWait.waitForRendering(testCase)
        wait(0)
    }

    function test_clean() {
        compare(1 + 1, 2)
    }
}
