// The members of the sound radar that the radar card and the Audio page
// read, with a count of the page's output refreshes. publish() sets
// the figures and emits updated(), as the radar does on its tick.
import QtQml

QtObject {
    property var sectors: []
    property real angle: 0
    property real level: 0
    property real impact: 0
    property bool surround: false
    property bool listening: false
    property bool enabled: false
    property string outputName: ""
    property int outputChannels: 0
    property int refreshCount: 0
    signal updated()

    function refreshOutput() { ++refreshCount }

    function publish(values) {
        // The radar publishes every figure at once, before anyone hears of
        // a change; the impact goes last here, so that a card reacting to
        // it sees the other figures of the same tick.
        for (const key in values || {}) {
            if (key !== "impact")
                this[key] = values[key]
        }
        if (values && "impact" in values)
            impact = values.impact
        // The radar hands out a new list on every read.
        if (!(values && "sectors" in values))
            sectors = sectors.slice()
        updated()
    }
}
