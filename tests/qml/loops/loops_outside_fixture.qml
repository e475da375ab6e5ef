// A deliberate binding loop while the test document loads, outside any test
// function: the run must name it at its end and fail (see loop_warnings.h).
import QtQuick
import QtTest

TestCase {
    name: "LoopsOutside"

    Item {
        width: height + 1
        height: width + 1
    }

    function test_clean() {
        compare(1 + 1, 2)
    }
}
