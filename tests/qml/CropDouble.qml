// Test double of the capture crop (app.crop): the stored rectangle with its
// ratio, the switches and the editor state, with the clamping, the 1e-4
// rule and the refit of the real object, and every call that stores.
import QtQml

QtObject {
    id: crop

    readonly property var ratios: ["free", "16:9", "21:9", "32:9", "4:3", "1:1", "9:16"]

    property bool enabled: false
    property bool editing: false
    property bool cardsInside: true
    // "Output window uses the crop".
    property bool output: true
    property bool showLine: true
    property bool dimOutside: true
    // Editing opens only while this is true (the real one asks whether a
    // game is attached).
    property bool canEdit: true
    property size gameSize: Qt.size(-1, -1)
    property string ratio: "16:9"
    property rect savedRect: Qt.rect(0.125, 0.125, 0.75, 0.75)
    // The 9:16 picture starts from the crop.
    property bool vertical: true
    // The crop as fractions of the game picture while it is on.
    readonly property rect rect: enabled ? savedRect : Qt.rect(0, 0, 1, 1)

    readonly property real ratioValue: valueOf(ratio)
    readonly property string label: ratioName(ratio)

    // Every rectangle stored, as [x, y, w, h], and the calls made.
    property var stored: []
    property int setRectCount: 0
    property int centerCount: 0
    property int largestCount: 0

    signal changed()

    property string _ratio: "16:9"
    property bool _enabled: false
    property bool _editing: false

    onEnabledChanged: {
        if (enabled === _enabled)
            return
        _enabled = enabled
        changed()
        if (!enabled)
            editing = false
    }
    onEditingChanged: {
        if (editing === _editing)
            return
        if (editing && !canEdit) {
            editing = false
            return
        }
        _editing = editing
        if (editing && !enabled)
            enabled = true
    }
    onCardsInsideChanged: changed()
    onOutputChanged: changed()
    onShowLineChanged: changed()
    onDimOutsideChanged: changed()
    onVerticalChanged: changed()
    onRatioChanged: {
        if (ratio === _ratio)
            return
        if (ratios.indexOf(ratio) < 0) {
            ratio = _ratio
            return
        }
        _ratio = ratio
        const r = valueOf(ratio)
        if (r <= 0)
            changed()
        else
            store(refit(r))
    }

    function reset() {
        _enabled = false
        enabled = false
        _editing = false
        editing = false
        cardsInside = true
        output = true
        showLine = true
        dimOutside = true
        canEdit = true
        gameSize = Qt.size(-1, -1)
        _ratio = "16:9"
        ratio = "16:9"
        savedRect = Qt.rect(0.125, 0.125, 0.75, 0.75)
        vertical = true
        stored = []
        setRectCount = 0
        centerCount = 0
        largestCount = 0
    }

    function valueOf(key) {
        const parts = String(key).split(":")
        if (parts.length !== 2)
            return 0
        const a = parseInt(parts[0])
        const b = parseInt(parts[1])
        return a > 0 && b > 0 ? a / b : 0
    }

    function ratioName(key) {
        return key === "free" ? qsTr("Free") : key
    }

    function gameWidth() { return gameSize.width > 0 ? gameSize.width : 1920 }
    function gameHeight() { return gameSize.height > 0 ? gameSize.height : 1080 }

    // The game's size as the controller reports it.
    function setGameSize(w, h) {
        if (w < 1 || h < 1)
            return
        gameSize = Qt.size(w, h)
        changed()
    }

    function normalized(x, y, w, h) {
        if (![x, y, w, h].every(isFinite))
            return Qt.rect(0, 0, 1, 1)
        const nw = Math.min(Math.max(w, 0.08), 1)
        const nh = Math.min(Math.max(h, 0.08), 1)
        return Qt.rect(Math.min(Math.max(x, 0), 1 - nw), Math.min(Math.max(y, 0), 1 - nh), nw, nh)
    }

    function store(r) {
        const s = savedRect
        if (Math.abs(r.x - s.x) < 1e-4 && Math.abs(r.y - s.y) < 1e-4 && Math.abs(r.width - s.width) < 1e-4
                && Math.abs(r.height - s.height) < 1e-4)
            return
        savedRect = r
        stored = stored.concat([[r.x, r.y, r.width, r.height]])
        changed()
    }

    function refit(r) {
        const gw = gameWidth()
        const gh = gameHeight()
        const s = savedRect
        const area = s.width * gw * s.height * gh
        const pw = Math.sqrt(area * r)
        const ph = pw / r
        const k = Math.min(1, gw / pw, gh / ph)
        const w = pw * k / gw
        const h = ph * k / gh
        return normalized(s.x + s.width / 2 - w / 2, s.y + s.height / 2 - h / 2, w, h)
    }

    function setRect(x, y, w, h) {
        ++setRectCount
        const r = normalized(x, y, w, h)
        enabled = true
        store(r)
    }

    function center() {
        ++centerCount
        const s = savedRect
        enabled = true
        store(normalized((1 - s.width) / 2, (1 - s.height) / 2, s.width, s.height))
    }

    function largest() {
        ++largestCount
        const r = valueOf(ratio)
        const g = gameWidth() / gameHeight()
        enabled = true
        if (r <= 0)
            store(Qt.rect(0, 0, 1, 1))
        else if (r < g)
            store(normalized((1 - r / g) / 2, 0, r / g, 1))
        else
            store(normalized(0, (1 - g / r) / 2, 1, g / r))
    }
}
