// Test double of the 9:16 capture (app.vertical) as the 9:16 stage sees it:
// the layout, the cut, the two switches and the user's facecam and chat
// boxes kept per layout, with the real object's clamping, the 1e-4 rule of
// the cut and one change signal; every box call is recorded.
import QtQml

QtObject {
    id: vertical

    readonly property int layoutCount: 7
    property int layout: 1
    property real cropX: 0.5
    property bool chat: false
    property bool showCam: true
    // The current layout's boxes; all zero when it has none (the facecam
    // box's height is always 0).
    readonly property rect camRect: _camRect
    readonly property rect chatRect: _chatRect

    // Stored boxes by layout number: "cam" -> {layout: [x, y, w]},
    // "chat" -> {layout: [x, y, w, h]}.
    property var stored: ({ cam: {}, chat: {} })
    // Every call as [name, args...].
    property var calls: []

    signal optionsChanged()

    property int _layout: 1
    property real _cropX: 0.5
    property rect _camRect: Qt.rect(0, 0, 0, 0)
    property rect _chatRect: Qt.rect(0, 0, 0, 0)

    onLayoutChanged: {
        const l = Math.min(6, Math.max(0, Math.round(layout)))
        if (l !== layout) {
            layout = l
            return
        }
        if (l === _layout)
            return
        _layout = l
        load()
        optionsChanged()
    }
    onCropXChanged: {
        const c = Math.min(1, Math.max(0, cropX))
        if (c !== cropX) {
            cropX = c
            return
        }
        if (Math.abs(c - _cropX) < 0.0001) {
            cropX = _cropX
            return
        }
        _cropX = c
        optionsChanged()
    }
    onChatChanged: optionsChanged()
    onShowCamChanged: optionsChanged()

    function clamp(a, lo, hi) { return Math.min(hi, Math.max(lo, a)) }

    function reset() {
        _layout = 1
        layout = 1
        _cropX = 0.5
        cropX = 0.5
        chat = false
        showCam = true
        stored = { cam: {}, chat: {} }
        calls = []
        load()
    }

    function load() {
        const c = stored.cam[_layout]
        _camRect = c ? Qt.rect(c[0], c[1], c[2], 0) : Qt.rect(0, 0, 0, 0)
        const t = stored.chat[_layout]
        _chatRect = t ? Qt.rect(t[0], t[1], t[2], t[3]) : Qt.rect(0, 0, 0, 0)
    }

    function keep(kind, box) {
        const next = { cam: Object.assign({}, stored.cam), chat: Object.assign({}, stored.chat) }
        if (box)
            next[kind][_layout] = box
        else
            delete next[kind][_layout]
        stored = next
        load()
    }

    function setCam(x, y, w) {
        calls = calls.concat([["setCam", x, y, w]])
        if (w <= 0) {
            keep("cam", null)
        } else {
            const cw = clamp(w, 0.08, 1)
            keep("cam", [clamp(x, -cw / 2, 1 - cw / 2), clamp(y, -0.2, 0.95), cw])
        }
        optionsChanged()
    }

    function setChatArea(x, y, w, h) {
        calls = calls.concat([["setChatArea", x, y, w, h]])
        if (w <= 0 || h <= 0) {
            keep("chat", null)
        } else {
            const cw = clamp(w, 0.15, 1)
            const ch = clamp(h, 0.1, 0.9)
            keep("chat", [clamp(x, 0, 1 - cw), clamp(y, 0, 1 - ch), cw, ch])
        }
        optionsChanged()
    }

    // A box stored before the test runs (as read from the settings).
    function seed(kind, l, box) {
        const next = { cam: Object.assign({}, stored.cam), chat: Object.assign({}, stored.chat) }
        next[kind][l] = box
        stored = next
        load()
    }
}
