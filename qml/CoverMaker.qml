// The cover maker of the upload dialog: edits one cover document (the
// background and its layers) with templates, the tools, the frame strip,
// the layer list and an undo history. The document is a value: every edit
// assigns a changed deep copy to `doc`. Continuous edits (drags, sliders,
// typing) with one merge key are one history step until 500 ms pass
// without an edit; discrete ones close a step at once.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

Item {
    id: maker
    objectName: "coverMaker"

    // Set by the opener.
    property QtObject acc: null
    property string clipPath: ""
    property real durationMs: 0
    property string game: ""
    property string camImage: ""
    property Item camMirror: null

    // The editor's state.
    property var doc: ({ layers: [] })
    property int sel: -1
    property int selWord: -1
    property bool busy: false
    property string note: ""
    readonly property var cur: doc && doc.layers && sel >= 0 && sel < doc.layers.length ? doc.layers[sel] : null
    readonly property var rects: acc ? acc.coverLayout(doc) : []
    readonly property var palette: [
        { name: "White", color: "#ffffff" },
        { name: "Accent", color: Theme.accent.toString() },
        { name: "Yellow", color: "#ffe14a" },
        { name: "Cyan", color: "#5ee0ff" },
        { name: "Red", color: "#ff4f6d" },
        { name: "Black", color: "#111111" }
    ]
    property var hist: []
    property int histAt: -1
    property string pendingKey: ""
    property bool camShot: false
    // The AI cut-out needs the accounts' cut-out job.
    readonly property bool canCutout: acc !== null && typeof acc.coverCutout === "function"

    readonly property int layerCount: doc && doc.layers ? doc.layers.length : 0

    // ---- Layer factories and names ----

    function accentText() { return Theme.accent.toString() }

    function textLayer(t, x, y, size, align) {
        return { type: "text", text: t, x: x, y: y, size: size, font: "Anton", color: "#ffffff", hi: {},
                 outline: 9, shadow: 0.7, glow: 0, glowColor: accentText(), rot: 0, align: align }
    }
    function camLayer(x, y, size, shape) {
        return { type: "image", role: "cam", file: camImage, x: x, y: y, size: size, shape: shape, border: 8,
                 borderColor: "#ffffff", shadow: true, flipH: false, flipV: false, rot: 0 }
    }
    function pictureLayer(file) {
        return { type: "image", role: "picture", file: file, x: 0.5, y: 0.5, size: 360, shape: "free", border: 0,
                 borderColor: "#ffffff", shadow: true, flipH: false, flipV: false, rot: 0 }
    }
    function badgeLayer(text, x, y) {
        return { type: "badge", text: text, x: x, y: y, size: 30, color: accentText() }
    }

    function layerName(layer) {
        if (!layer)
            return ""
        if (layer.type === "text") {
            const t = layer.text === undefined || layer.text === null ? "" : String(layer.text)
            return t === "" ? qsTr("Text") : t.replace(/\n/g, " ").slice(0, 22)
        }
        if (layer.type === "badge")
            return qsTr("Game name")
        if (layer.type === "image" && layer.role === "cam")
            return qsTr("Facecam")
        return qsTr("Picture")
    }

    function textOf(fallback) {
        const layers = doc && doc.layers ? doc.layers : []
        for (let i = 0; i < layers.length; ++i) {
            if (layers[i] && layers[i].type === "text")
                return layers[i].text === undefined || layers[i].text === null ? "" : String(layers[i].text)
        }
        return fallback
    }

    // A layer's centre (its type's default where it has none) and its
    // rotation, as the renderer reads them.
    function centreOf(layer) {
        const d = layer && layer.type === "text" ? [0.3, 0.4]
                : layer && layer.type === "badge" ? [0.2, 0.75] : [0.8, 0.7]
        const x = Number(layer ? layer.x : NaN)
        const y = Number(layer ? layer.y : NaN)
        return [isFinite(x) && layer.x !== null && layer.x !== "" ? x : d[0],
                isFinite(y) && layer.y !== null && layer.y !== "" ? y : d[1]]
    }
    function rotationOf(layer) {
        if (!layer)
            return 0
        const v = Number("rot" in layer ? layer.rot : layer.tilt)
        return isFinite(v) ? Math.max(-180, Math.min(180, v)) : 0
    }

    // ---- The document as a value ----

    function copyDoc() { return JSON.parse(JSON.stringify(doc)) }

    function start(ms) {
        if (!doc || !Array.isArray(doc.layers) || !("path" in doc) || doc.path !== clipPath) {
            histTimer.stop()
            pendingKey = ""
            doc = { path: clipPath, ms: ms, layers: [] }
            hist = []
            histAt = -1
            applyTemplate("bold")
        }
    }

    function applyTemplate(name) {
        const t = textOf(qsTr("CLUTCH 1v4"))
        const old = doc || {}
        const next = { layers: [] }
        for (const k of ["path", "ms", "file"]) {
            if (old[k] !== undefined)
                next[k] = old[k]
        }
        next.zoom = old.zoom === undefined || old.zoom === 0 ? 1 : old.zoom
        for (const k of ["panX", "panY", "bright", "sat", "blur"])
            next[k] = old[k] === undefined ? 0 : old[k]
        const tpl = {
            "center": { shade: "center", text: [0.5, 0.38, 160, "center"], badge: [0.5, 0.66], cam: [0.85, 0.66, 230, "circle"] },
            "split": { shade: "split", text: [0.21, 0.42, 120, "left"], badge: [0.16, 0.8], cam: [0.76, 0.6, 360, "rounded"] },
            "clean": { shade: "bottom", text: null, badge: [0.17, 0.88], cam: [0.84, 0.62, 260, "circle"] },
            "bold": { shade: "left", text: [0.27, 0.42, 150, "left"], badge: [0.17, 0.78], cam: [0.8, 0.6, 300, "circle"] }
        }
        const p = tpl.hasOwnProperty(name) ? tpl[name] : tpl["bold"]
        next.shade = p.shade
        if (p.text)
            next.layers.push(textLayer(t, p.text[0], p.text[1], p.text[2], p.text[3]))
        if (game !== "")
            next.layers.push(badgeLayer(game, p.badge[0], p.badge[1]))
        if (camImage !== "")
            next.layers.push(camLayer(p.cam[0], p.cam[1], p.cam[2], p.cam[3]))
        doc = next
        sel = next.layers.length > 0 ? 0 : -1
        pushHist()
    }

    function mergeKey(patch) { return Object.keys(patch).sort().join(",") }

    function beginEdit(key) {
        if (histTimer.running && pendingKey !== key)
            pushHist()
        pendingKey = key
    }

    function changed() { histTimer.restart() }

    function setDoc(patch) {
        beginEdit("doc:" + mergeKey(patch))
        const next = copyDoc()
        for (const k in patch)
            next[k] = patch[k]
        doc = next
        changed()
    }

    function setLayer(i, patch) {
        if (i < 0 || i >= layerCount)
            return
        beginEdit(i + ":" + mergeKey(patch))
        const next = copyDoc()
        for (const k in patch)
            next.layers[i][k] = patch[k]
        doc = next
        changed()
    }

    function addLayer(layer) {
        const next = copyDoc()
        next.layers.push(JSON.parse(JSON.stringify(layer)))
        doc = next
        sel = next.layers.length - 1
        selWord = -1
        pushHist()
    }

    function removeLayer(i) {
        if (i < 0)
            return
        const next = copyDoc()
        if (i < next.layers.length)
            next.layers.splice(i, 1)
        doc = next
        sel = -1
        pushHist()
    }

    function moveLayer(i, dir) {
        const j = i + dir
        if (i < 0 || j < 0 || j >= layerCount || i >= layerCount)
            return
        const next = copyDoc()
        const a = next.layers[i]
        next.layers[i] = next.layers[j]
        next.layers[j] = a
        doc = next
        sel = j
        pushHist()
    }

    function pushHist() {
        histTimer.stop()
        pendingKey = ""
        const s = JSON.stringify(doc)
        if (histAt >= 0 && hist[histAt] === s)
            return
        const h = hist.slice(0, histAt + 1)
        h.push(s)
        while (h.length > 60)
            h.shift()
        hist = h
        histAt = h.length - 1
    }

    function fixSel() {
        if (sel >= layerCount)
            sel = -1
    }

    // An edit that is still open is recorded first, so that undo steps back
    // over it alone and redo can bring it back.
    function undo() {
        if (histTimer.running)
            pushHist()
        if (histAt <= 0)
            return
        histAt -= 1
        doc = JSON.parse(hist[histAt])
        fixSel()
    }

    function redo() {
        if (histAt >= hist.length - 1)
            return
        histAt += 1
        doc = JSON.parse(hist[histAt])
        fixSel()
    }

    // ---- Pictures ----

    function localPath(url) { return LocalFile.localPath(String(url)) }

    function studioHook() {
        if (typeof app === "undefined" || !app || !app.gallery || !app.gallery.studio)
            return ""
        return app.gallery.studio.testFile("image")
    }

    function pickPicture(target) {
        const hooked = studioHook()
        if (hooked !== "") {
            usePicture(hooked, target)
            return
        }
        picFile.target = target
        picFile.open()
    }

    function usePicture(url, target) {
        const p = localPath(url)
        if (target === "bg") {
            setDoc({ file: p })
            pushHist()
        } else if (target === "new") {
            addLayer(pictureLayer(p))
        } else if (sel >= 0 && sel < layerCount) {
            setLayer(sel, { file: p, orig: "" })
            pushHist()
        }
    }

    // ---- Camera photo ----

    function takeCameraPhoto() {
        if (sel < 0)
            return
        busy = true
        camShot = true
        note = qsTr("Smile — taking a photo…")
        camTimer.restart()
    }

    function grabCamera() {
        const w = Math.round(camGrab.implicitWidth * 2)
        const h = Math.round(camGrab.implicitHeight * 2)
        const started = camGrab.grabToImage(function (result) {
            const p = acc ? acc.saveCoverPhoto(result.image) : ""
            camShot = false
            busy = false
            if (p === "") {
                note = qsTr("Couldn't take a camera photo.")
                return
            }
            if (sel >= 0 && sel < layerCount) {
                setLayer(sel, { file: p, orig: "" })
                pushHist()
                note = qsTr("Camera photo taken.")
            } else {
                note = qsTr("The picture isn't on the cover any more.")
            }
        }, Qt.size(w, h))
        if (!started) {
            camShot = false
            busy = false
            note = qsTr("Couldn't take a camera photo.")
        }
    }

    // ---- AI cut-out ----

    function toggleCutout() {
        const layer = cur
        if (!layer || !layer.file)
            return
        if (layer.orig) {
            setLayer(sel, { file: layer.orig, orig: "" })
            pushHist()
            return
        }
        if (!canCutout)
            return
        busy = true
        note = qsTr("Cutting out the background…")
        acc.coverCutout(layer.file)
    }

    function cutoutDone(src, out, error) {
        busy = false
        if (out === "") {
            note = qsTr("AI cut-out didn't work: %1").arg(error)
            return
        }
        const layers = doc.layers
        let hit = -1
        for (let i = 0; i < layers.length; ++i) {
            if (layers[i].file === src) {
                hit = i
                break
            }
        }
        if (hit >= 0)
            setLayer(hit, { file: out, orig: src, shape: "free", border: 0 })
        pushHist()
        note = hit >= 0 ? qsTr("Background cut out.") : qsTr("The picture isn't on the cover any more.")
    }

    Connections {
        target: maker.acc
        ignoreUnknownSignals: true
        function onCoverCutoutDone(src, out, error) { maker.cutoutDone(src, out, error) }
    }

    Timer {
        id: histTimer
        objectName: "histTimer"
        interval: 500
        onTriggered: maker.pushHist()
    }

    Timer {
        id: camTimer
        objectName: "camTimer"
        interval: 1600
        onTriggered: maker.grabCamera()
    }

    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: maker.visible
        context: Qt.WindowShortcut
        onActivated: maker.undo()
    }
    Shortcut {
        sequences: EditKeys.redoWithCtrlY
        enabled: maker.visible
        context: Qt.WindowShortcut
        onActivated: maker.redo()
    }

    FileDialog {
        id: picFile
        objectName: "picFile"
        property string target: "layer"
        title: qsTr("Choose a picture")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Pictures (*.png *.jpg *.jpeg *.webp *.bmp)"), qsTr("All files (*)")]
        onAccepted: maker.usePicture(selectedFile.toString(), target)
    }

    // The hidden camera card that a photo is grabbed from: beneath the rest,
    // practically invisible, and on only for a photo.
    CamCard {
        id: camGrab
        objectName: "camGrab"
        x: 0
        y: 0
        z: -1
        opacity: 0.01
        active: maker.camShot
        visible: maker.camShot
        mirrorFrom: maker.camMirror
    }

    // ---- The view ----

    RowLayout {
        anchors.fill: parent
        spacing: 0

        CoverTools {
            maker: maker
            Layout.preferredWidth: 72
            Layout.fillHeight: true
        }

        Rectangle {
            objectName: "ruleLeft"
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.border
        }

        ColumnLayout {
            objectName: "centreColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            spacing: 10

            RowLayout {
                objectName: "styleRow"
                Layout.fillWidth: true
                Layout.topMargin: 10
                spacing: 6
                CoverControls.Cap {
                    Layout.rightMargin: 6
                    text: qsTr("STYLE")
                }
                Repeater {
                    model: [
                        { name: "bold", label: qsTr("Bold") },
                        { name: "center", label: qsTr("Center") },
                        { name: "split", label: qsTr("Split") },
                        { name: "clean", label: qsTr("Clean") }
                    ]
                    delegate: CoverControls.Chip {
                        required property var modelData
                        objectName: "style_" + modelData.name
                        text: modelData.label
                        accessibleName: "Cover style " + modelData.label
                        onClicked: maker.applyTemplate(modelData.name)
                    }
                }
                Item { Layout.fillWidth: true }
                CoverControls.Chip {
                    objectName: "undoChip"
                    text: "↶"
                    accessibleName: qsTr("Undo")
                    enabled: maker.histAt > 0
                    onClicked: maker.undo()
                }
                CoverControls.Chip {
                    objectName: "redoChip"
                    text: "↷"
                    accessibleName: qsTr("Redo")
                    enabled: maker.histAt < maker.hist.length - 1
                    onClicked: maker.redo()
                }
            }

            CoverStage {
                maker: maker
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 240
            }

            RowLayout {
                objectName: "pictureRow"
                Layout.fillWidth: true
                CoverControls.Cap {
                    Layout.fillWidth: true
                    text: qsTr("PICTURE")
                }
                Text {
                    objectName: "frameCaption"
                    text: maker.doc.file ? qsTr("Your picture")
                                         : qsTr("Frame at %1 · drag the strip").arg(maker.timeText(maker.doc.ms))
                    font.pixelSize: 11
                    color: Theme.textMuted
                    textFormat: Text.PlainText
                }
            }

            CoverFrameStrip {
                maker: maker
                Layout.fillWidth: true
                Layout.preferredHeight: 44
            }

            Item { Layout.preferredHeight: 8 }
        }

        Rectangle {
            objectName: "ruleRight"
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.border
        }

        CoverLayerList {
            maker: maker
            Layout.preferredWidth: 330
            Layout.fillHeight: true
            CoverInspector {
                maker: maker
                Layout.fillWidth: true
            }
        }
    }

    function timeText(ms) {
        const t = Number(ms) > 0 ? Number(ms) : 0
        const minutes = Math.floor(t / 60000)
        const seconds = Math.floor(t / 1000) % 60
        return minutes + ":" + (seconds < 10 ? "0" : "") + seconds
    }
}
