// Test content with a design size of 0, as the Link cards have while the
// Link is off.
import QtQuick

Item {
    property bool active: false
}
