// The members of the microphone meter that the microphone card reads. A test
// sets the figures and calls publish(), as the meter does on its tick.
import QtQml

QtObject {
    property var bands: []
    property var wave: []
    property real level: 0
    property real peak: 0
    property bool live: false
    property bool enabled: false
    signal updated()

    function publish(values) {
        for (const key in values || {})
            this[key] = values[key]
        updated()
    }
}
