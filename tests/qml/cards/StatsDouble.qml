// The members of the system statistics source that the statistics card
// reads, all six figures unmeasured at first.
import QtQml

QtObject {
    property real cpu: -1
    property real gpu: -1
    property real memUsed: -1
    property real memTotal: -1
    property real netDown: -1
    property real netUp: -1
    property bool enabled: false
    signal updated()
}
