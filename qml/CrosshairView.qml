// The crosshair as the user set it: the overlay values "crosshair_*", read
// again whenever one of them changes or the layout is reset, so every place
// that shows it shows the same one. Hand-edited values that do not read
// take the defaults, and the size is cut to 256 so that no stored value can
// make the crosshair (and its window) thousands of pixels wide.
import QtQuick

Crosshair {
    id: view

    property bool on: false
    visible: on

    function boolOf(x) {
        return x === true || x === "true"
    }

    function numberOr(value, fallback) {
        const n = Number(value)
        return (value === null || value === undefined || value === "" || !isFinite(n)) ? fallback : n
    }

    // A colour as #RGB, #RRGGBB, #AARRGGBB or a colour name; anything else
    // gives the fallback.
    function colourOr(value, fallback) {
        const text = String(value)
        if (/^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(text))
            return text
        if (!/^[a-zA-Z]+$/.test(text))
            return fallback
        try {
            Qt.colorEqual(text, fallback)
            return text
        } catch (e) {
            return fallback
        }
    }

    function load() {
        on = boolOf(app.overlayValue("crosshair_on", false))
        style = numberOr(app.overlayValue("crosshair_style", 1), 1)
        color = colourOr(app.overlayValue("crosshair_color", "#39ff7a"), "#39ff7a")
        size = Math.min(256, numberOr(app.overlayValue("crosshair_size", 28), 28))
        thickness = numberOr(app.overlayValue("crosshair_thickness", 2), 2)
        alpha = numberOr(app.overlayValue("crosshair_opacity", 0.95), 0.95)
    }

    Component.onCompleted: load()

    Connections {
        target: app
        function onOverlayValueChanged(key) {
            if (key.startsWith("crosshair_"))
                view.load()
        }
        function onOverlayLayoutReset() { view.load() }
    }
}
