// Test double of the capture-to-file path (app.capture) as far as the crop
// goes: the crop in use follows the request of `source` (a crop double),
// and while `cropLocked` it keeps its size and only takes the request's
// centre, kept inside the game.
import QtQml

QtObject {
    id: capture

    property QtObject source: null
    property bool cropLocked: false
    property rect crop: Qt.rect(0, 0, 1, 1)
    property bool recording: false
    // The size the next recording will have ((-1, -1): no plan yet) and
    // the frame rate of a recording.
    property size plannedSize: Qt.size(-1, -1)
    property int fps: 60
    // The recording-size refreshes asked for.
    property int refreshPlanCount: 0

    // cropChanged() is the change signal of `crop`; a change of the lock or
    // of the request emits it as well.
    onCropLockedChanged: follow()

    property Connections _requests: Connections {
        target: capture.source
        function onChanged() { capture.follow() }
    }

    function refreshPlan() {
        ++refreshPlanCount
    }

    function reset() {
        refreshPlanCount = 0
        plannedSize = Qt.size(-1, -1)
        fps = 60
        cropLocked = false
        recording = false
        crop = Qt.rect(0, 0, 1, 1)
    }

    function request() {
        if (!source || !source.enabled)
            return Qt.rect(0, 0, 1, 1)
        return source.savedRect
    }

    // Locks the size of `r` as a running capture does.
    function lock(r) {
        crop = r
        cropLocked = true
    }

    function follow() {
        const q = request()
        let next = q
        if (cropLocked) {
            const w = crop.width
            const h = crop.height
            const x = Math.max(0, Math.min(1 - w, q.x + q.width / 2 - w / 2))
            const y = Math.max(0, Math.min(1 - h, q.y + q.height / 2 - h / 2))
            next = Qt.rect(x, y, w, h)
        }
        if (next === crop || (next.x === crop.x && next.y === crop.y && next.width === crop.width
                                && next.height === crop.height))
            cropChanged()
        else
            crop = next
    }
}
