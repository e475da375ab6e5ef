// Test double of a phone camera session as the picker reads it.
import QtQml

QtObject {
    property bool everStarted: false
    property string state: "off"
    property string phone: ""
    property string quality: ""
    property int fps: 0
    property string facing: "back"
}
