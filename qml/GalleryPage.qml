import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Dialogs
import QtMultimedia
import Korvel
import "GalleryFormat.js" as GalleryFormat
import "StudioModel.js" as StudioModel

// The gallery page, made twice by the settings window: the Gallery page
// ("gallery") where captures are browsed, and the Studio page ("studio")
// that shows its home until a clip is opened in the editor. Both work on the
// one gallery model; each keeps its own selection, player, toast and editor
// state. The documents of the browse column, the side panel and the editor
// take this page as their `page` and read its members by name.
Item {
    id: page

    // --- set by the host
    property string mode: "gallery"
    property bool live: false
    // The game's webcam view while the webcam card is on the game; the
    // studio's camera recording mirrors it.
    property Item camMirror: null

    signal openInStudio(string id)

    readonly property bool studioMode: mode === "studio"
    readonly property var g: app ? app.gallery : null

    // --- selection
    property string selId: ""
    property int rev: 0
    readonly property var sel: {
        rev
        return g && selId !== "" ? g.get(selId) : ({})
    }
    readonly property bool hasSel: !!sel && sel.itemId !== undefined
    readonly property bool selVideo: hasSel && sel.isVideo === true
    readonly property bool selHasDraft: hasSel && sel.hasDraft === true
    readonly property real panelW: Math.max(300, Math.min(440, (width - 72) * 0.42))
    // The studio edits a clip: the row drops its margins and the panel its
    // card look.
    readonly property bool fullBleed: studioMode && editing
    readonly property var filters: GalleryFormat.filters()

    // --- player values
    readonly property bool playing: gPlayer.playbackState === MediaPlayer.PlayingState
    readonly property real selDur: gPlayer.duration > 0 ? gPlayer.duration
                                   : (hasSel && sel.durationMs > 0 ? sel.durationMs : 0)
    readonly property real frameMs: hasSel && sel.fps > 0 ? 1000 / sel.fps : 1000 / 30
    // The playhead as the page shows it: where the last move asked the
    // player to be while its seek is under way, else the player's position.
    readonly property real headMs: playerSeek.headMs

    // The YouTube upload dialog and the file dialog of its own cover picture.
    property QtObject uploadDialog: UploadDialog { page: page }
    property FileDialog coverPicFile: FileDialog {
        objectName: "coverPicFile"
        title: qsTr("Choose a cover picture")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Pictures (*.png *.jpg *.jpeg *.webp *.bmp)"), qsTr("All files (*)")]
        onAccepted: page.uploadDialog.useCoverFile(selectedFile.toString())
    }

    // --- toast and removal
    property string toast: ""
    property string pendingDelete: ""
    property string nextAfterDelete: ""

    // --- editor and draft
    property bool editing: false
    property real inMs: 0
    property real outMs: 0
    property var waves: null
    property var lanesOn: []
    property bool loopSel: true
    readonly property bool editBusy: !!g && g.editBusy === true
    property string editSourceId: ""
    property string draftState: ""
    property bool draftDirty: false
    property bool draftQuiet: false
    // Set while this page's own cut of the edited clip runs.
    property bool cutPending: false
    // The editor opened before the clip's duration was known: its range is
    // clamped once the duration arrives (draft: whether one was restored).
    property bool clampPending: false
    property bool clampDraft: false
    // Counts the openings asked for, so that a close does not empty the
    // selection of a clip opened again meanwhile.
    property int editSerial: 0

    // --- the studio project of the open edit (never changed in place: each
    // change assigns a new list or map)
    property string editTab: "trim"
    property var layers: []
    property var mix: ({})
    property int selLayer: -1
    property int selSource: -1
    property var momentsAdded: []
    property var momentsHidden: []
    property var momentNames: ({})
    readonly property var moments: StudioModel.moments(hasSel, hasSel ? sel.markers : [], momentsAdded,
                                                       momentsHidden, momentNames)
    readonly property var studio: g && g.studio ? g.studio : null
    readonly property bool studioOn: editing && editTab === "layers"
    // The Clip Studio timeline of the panel's player column (one per page,
    // shown while the studio is on): the stage and its moments rail read it.
    readonly property Item studioView: panel.studioView

    // --- the mix preview: the engine's render of the project's sound, played
    // by a sound-only player in step with the picture while the main
    // player's own sound is muted
    property string mixUrl: ""
    readonly property bool studioMixOn: studioOn && mixUrl !== ""
    readonly property bool studioBusy: !!studio && studio.busy === true
    // A render of the open edit has been asked for and not answered: only
    // then is an answer this page's (the engine's report names no clip).
    property bool mixPending: false
    // The sound part of the layers at the last request.
    property string mixSound: ""
    // --- saving: a fast cut (a copy of the selection) or an export
    readonly property bool fastCut: StudioModel.fastCut(layers, mix, waves)
    readonly property string fastTracks: StudioModel.fastTracks(layers, mix, waves)
    readonly property string exportWhat: StudioModel.exportWhat(layers, mix, waves)
    // The guides of the editor's stage, set by the stage; null without one
    // (then nothing is cropped).
    property var stageGuides: null
    // Set while exportClip runs: a refusal's reason comes inside the call.
    property bool exportCalling: false
    property bool exportRefused: false
    property Timer mixTimer: Timer {
        objectName: "mixTimer"
        interval: 700
        onTriggered: page.requestMix()
    }

    // --- undo history of the open edit (entries {label, s, at}, oldest first)
    property var hist: []
    property int histPos: -1
    property bool histQuiet: false
    readonly property bool canUndo: histPos > 0 || histTimer.running
    readonly property bool canRedo: histPos >= 0 && histPos < hist.length - 1 && !histTimer.running
    // A change is pending while it runs; read by the editor's undo bar.
    property Timer histTimer: Timer {
        objectName: "histTimer"
        interval: 450
        onTriggered: page.histCommit()
    }

    // --- voice-over and camera takes: a 3-2-1 countdown, then the take
    // records while the clip plays from where the playhead stood
    property string recMode: ""
    property int countdown: 0
    property real recStartMs: 0
    property bool grabPending: false
    readonly property bool recording: !!studio && studio.recording === true
    // The camera preview of the editor's stage that a camera take records;
    // null while there is none (a camera take then records the voice only).
    property Item camRec: null
    property Timer countdownTimer: Timer {
        objectName: "countdownTimer"
        interval: 1000
        repeat: true
        onTriggered: page.countdownTick()
    }
    property Timer grabTimer: Timer {
        objectName: "grabTimer"
        interval: 33
        repeat: true
        onTriggered: page.grabFrame()
    }

    // --- kinds and formats
    function kindLabel(k) { return GalleryFormat.kindLabel(k) }
    function kindColor(k) { return Theme[GalleryFormat.kindColorToken(k)] }
    function kindTitle(k) { return GalleryFormat.kindTitle(k) }
    function fmt(ms) { return GalleryFormat.fmt(ms) }
    function fmt1(ms) { return GalleryFormat.fmt1(ms) }
    function sizeText(b) { return GalleryFormat.sizeText(b) }

    function showToast(t) {
        toast = t
        toastTimer.restart()
    }

    // --- selection
    function ensureSel() {
        if (!g || studioMode)
            return
        if (selId === "" || g.indexOf(selId) < 0)
            selId = g.firstId
    }

    function openClip(id) {
        if (!g || !id)
            return
        if (editing)
            stopEdit()
        ++editSerial
        selId = id
        Qt.callLater(startEdit)
    }

    onSelIdChanged: {
        stopEdit()
        loadSel()
    }
    // The edited clip left the catalogue: close the editor, and write no
    // draft for a file that is gone.
    onHasSelChanged: {
        if (!hasSel && editing) {
            draftSave.stop()
            draftDirty = false
            stopEdit()
        }
    }
    onLiveChanged: {
        if (!completed)
            return
        if (live) {
            if (g)
                g.refresh()
            ensureSel()
            loadSel()
        } else {
            stopEdit()
            full.close()
            releasePlayer()
        }
    }
    // The host's properties may arrive in any order: the page acts on `live`
    // once all of them are set.
    property bool completed: false
    Component.onCompleted: {
        completed = true
        ensureSel()
        if (live) {
            if (g)
                g.refresh()
            ensureSel()
            loadSel()
        }
    }

    // --- removal
    function doDelete(id) {
        if (!id)
            return
        let next = ""
        if (g) {
            const row = g.indexOf(id)
            next = g.idAt(row + 1)
            if (next === "")
                next = g.idAt(row - 1)
        }
        if (id === selId)
            releasePlayer()
        pendingDelete = id
        nextAfterDelete = next
        delTimer.restart()
    }

    // The confirmation for the selected file; it hands the file it named to
    // doDelete.
    function askDelete() {
        if (!hasSel)
            return
        delDialog.targetId = selId
        delDialog.targetName = sel.name
        delDialog.open()
    }

    // The full-screen viewer on the screen of the page's window.
    function openFull() {
        if (!hasSel)
            return
        // (A window made in QML carries its screen as a property.)
        const host = page.Window.window
        full.present(host && host.screen ? host.screen : null)
    }

    function performDelete() {
        const id = pendingDelete
        pendingDelete = ""
        if (id === "")
            return
        const answer = g ? g.remove(id) : "unknown_id"
        if (answer === "") {
            const next = nextAfterDelete
            if (next !== "" && g.indexOf(next) >= 0)
                selId = next
            else
                ensureSel()
            showToast(qsTr("Moved to the Recycle Bin"))
        } else {
            showToast(qsTr("Couldn't move it to the Recycle Bin — is the file open in another app?"))
            loadSel()
        }
        nextAfterDelete = ""
    }

    // --- player
    function loadSel() {
        gPlayer.stop()
        const s = live && g && selId !== "" ? g.get(selId) : null
        gPlayer.source = s && s.isVideo === true ? s.fileUrl : ""
    }

    function releasePlayer() {
        gPlayer.stop()
        gPlayer.source = ""
    }

    function togglePlay() {
        // A take assumes the clip plays on: a click on the stage ends it.
        if (recMode !== "") {
            stopRecord()
            return
        }
        if (!selVideo)
            return
        if (playing) {
            gPlayer.pause()
            return
        }
        if (editing && loopSel && (headMs < inMs || headMs >= outMs - 20))
            playerSeek.jump(inMs)
        gPlayer.play()
    }

    // The key frame a cut without re-encoding from ms starts at.
    function keyframeBefore(ms) {
        const keys = waves && waves.keyframes ? waves.keyframes : []
        let at = 0
        for (let i = 0; i < keys.length; ++i) {
            if (keys[i] > ms + 1)
                break
            at = keys[i]
        }
        return at
    }

    // --- editor
    function startEdit() {
        if (!selVideo || editBusy)
            return
        const d = StudioModel.draftParts(g.draft(selId))
        draftQuiet = true
        const dur = selDur
        inMs = 0
        outMs = dur
        waves = null
        lanesOn = []
        draftState = ""
        editSourceId = selId
        layers = []
        mix = {}
        momentsAdded = []
        momentsHidden = []
        momentNames = {}
        selLayer = -1
        editTab = "layers"
        clampPending = dur <= 0
        clampDraft = d.hasIn
        if (d.layers)
            layers = d.layers
        if (d.mix)
            mix = d.mix
        if (d.moments) {
            momentsAdded = d.added
            momentsHidden = d.hidden
            momentNames = d.names
        }
        if (d.hasIn) {
            if (dur > 0) {
                inMs = Math.max(0, Math.min(dur, d.inMs))
                outMs = Math.max(inMs + 200, Math.min(d.outMs, dur))
            } else {
                // The duration is not known yet: keep the draft as it is.
                inMs = Math.max(0, d.inMs)
                outMs = Math.max(inMs, d.outMs)
            }
            lanesOn = d.lanes
            if (d.hasLoop)
                loopSel = d.loop
            draftState = "restored"
            playerSeek.jump(inMs)
        }
        mixTimer.stop()
        mixPending = false
        mixUrl = ""
        mixSound = StudioModel.mixSoundKey(layers)
        editing = true
        draftQuiet = false
        histReset()
        g.loadWaves(selId)
    }

    onSelDurChanged: {
        if (!editing || !clampPending || selDur <= 0)
            return
        clampPending = false
        draftQuiet = true
        if (clampDraft) {
            inMs = Math.max(0, Math.min(selDur, inMs))
            outMs = Math.max(inMs + 200, Math.min(outMs, selDur))
        } else {
            outMs = selDur
        }
        draftQuiet = false
        // The range the edit opened with was only a stand-in: the present
        // step takes the clamped one, so that going back to it never
        // restores a range beyond the clip (or an End of 0).
        if (histPos >= 0 && histPos < hist.length && !histTimer.running) {
            const entries = hist.slice()
            entries[histPos] = { label: entries[histPos].label, s: histSnap(), at: entries[histPos].at }
            hist = entries
        }
    }

    function stopEdit() {
        if (!editing)
            return
        if (recMode !== "")
            cancelRecord()
        draftSave.stop()
        if (draftDirty)
            saveDraft()
        editing = false
        waves = null
        clampPending = false
        selLayer = -1
        histTimer.stop()
        hist = []
        histPos = -1
        endMix()
        if (studioMode) {
            const serial = editSerial
            Qt.callLater(function () {
                if (!page.editing && page.editSerial === serial)
                    page.selId = ""
            })
        }
    }

    function noteDraftChange() {
        if (!editing || draftQuiet || editSourceId === "")
            return
        draftDirty = true
        draftSave.restart()
    }
    onLayersChanged: {
        noteDraftChange()
        histNote()
        // Captions and pictures, and where a layer lies on the stage, play
        // no part in the sound: no new render (and no gap while playing).
        if (studioOnNow() && StudioModel.mixSoundKey(layers) !== mixSound)
            mixTimer.restart()
    }
    onMixChanged: {
        noteDraftChange()
        histNote()
        if (studioOnNow())
            mixTimer.restart()
    }
    onEditTabChanged: {
        noteDraftChange()
        if (studioOnNow())
            mixTimer.restart()
        else
            mixUrl = ""
    }

    // --- mix preview
    // `studioOn` as it is now: a change handler may run before the binding
    // has seen the change.
    function studioOnNow() { return editing && editTab === "layers" }
    function project() { return StudioModel.project(layers, mix, moments) }
    function requestMix() {
        if (!studioOn || !studio)
            return
        mixPending = true
        mixSound = StudioModel.mixSoundKey(layers)
        studio.previewMix(editSourceId, 0, Math.round(selDur), project())
    }
    function fastLanes() { return StudioModel.fastLanes(layers, mix, waves) }
    function saveClip() {
        if (!editing || editBusy || recMode !== "")
            return
        if (playing)
            gPlayer.pause()
        if (g.trim(selId, Math.round(inMs), Math.round(outMs), fastLanes()))
            cutPending = true
        else
            showToast(qsTr("Couldn't start the cut"))
    }
    function startExport() {
        if (!studio || recMode !== "")
            return
        saveDraft()
        const opts = { height: exportDialog.outH, fps: exportDialog.outFps, separate: exportDialog.separate }
        const crop = stageGuides ? stageGuides.cropRect : null
        if (exportDialog.cropToGuide && crop)
            opts.crop = crop
        exportCalling = true
        exportRefused = false
        const started = studio.exportClip(editSourceId, Math.round(inMs), Math.round(outMs), project(), opts)
        exportCalling = false
        // A refusal that came with its reason keeps it on show.
        if (!started && !exportRefused)
            showToast(qsTr("Couldn't start the export"))
    }
    function endMix() {
        mixTimer.stop()
        mixPending = false
        mixUrl = ""
    }
    function syncMix() {
        const mixPlayer = mixLoader.item
        if (!mixPlayer)
            return
        const playsMix = mixPlayer.playbackState === MediaPlayer.PlayingState
        if (!(studioOnNow() && mixUrl !== "")) {
            if (playsMix)
                mixPlayer.pause()
            return
        }
        const t = gPlayer.position
        if (gPlayer.playbackState !== MediaPlayer.PlayingState || t < 0 || t > selDur) {
            if (playsMix)
                mixPlayer.pause()
            return
        }
        if (Math.abs(mixPlayer.position - t) > 150)
            mixPlayer.setPosition(Math.round(t))
        if (!playsMix)
            mixPlayer.play()
    }
    onMomentsAddedChanged: {
        noteDraftChange()
        histNote()
    }
    onMomentsHiddenChanged: {
        noteDraftChange()
        histNote()
    }
    onMomentNamesChanged: {
        noteDraftChange()
        histNote()
    }
    onSelLayerChanged: {
        if (selLayer >= 0)
            selSource = -1
    }
    onInMsChanged: {
        noteDraftChange()
        histNote()
    }
    onOutMsChanged: {
        noteDraftChange()
        histNote()
    }
    onLanesOnChanged: noteDraftChange()
    onLoopSelChanged: noteDraftChange()

    function saveDraft() {
        if (!g || editSourceId === "")
            return
        // A record that could not be written stays pending: the next change
        // or the close tries again.
        if (g.setDraft(editSourceId, StudioModel.draftRecord(page)) === false)
            return
        draftDirty = false
        draftState = "saved"
    }

    function discardDraft() {
        draftSave.stop()
        draftDirty = false
        if (g && editSourceId !== "")
            g.setDraft(editSourceId, {})
        draftQuiet = true
        inMs = 0
        outMs = selDur
        lanesOn = []
        layers = []
        mix = {}
        momentsAdded = []
        momentsHidden = []
        momentNames = {}
        selLayer = -1
        draftState = ""
        draftQuiet = false
        histNote()
        showToast(qsTr("Draft discarded"))
    }

    // --- studio model: the rules are StudioModel's; these hand it the page's
    // state and assign what it answers, member by member in its order.
    function applyChange(change) {
        if (!change)
            return
        for (const key in change) {
            if (key === "toast")
                showToast(change[key])
            else
                page[key] = change[key]
        }
    }
    function placing() {
        return { layers: layers, inMs: inMs, outMs: outMs, selDur: selDur, pos: gPlayer.position }
    }

    function isVisualLayer(l) { return StudioModel.isVisualLayer(l) }
    function typeColor(t) { return StudioModel.typeColor(t, Theme.text) }
    function typeTitle(t) { return StudioModel.typeTitle(t) }
    function dbText(v) { return StudioModel.dbText(v) }
    function balText(b) { return StudioModel.balText(b) }
    function sourceKey(k) { return StudioModel.sourceKey(k, waves) }
    function rowColor(r) { return StudioModel.rowColor(r, layers, Theme.text) }
    function rowName(r) { return StudioModel.rowName(r, layers, waves) }
    function rowHasVolume(r) { return StudioModel.rowHasVolume(r, layers) }
    function rowMuted(r) { return StudioModel.rowMuted(r, layers, mix, waves) }
    function rowDb(r) { return StudioModel.rowDb(r, layers, mix, waves) }
    function rowStereo(r) { return StudioModel.rowStereo(r, layers, waves) }
    function chanOf(r) { return StudioModel.chanOf(r, layers, mix, waves) }
    function chanTag(r) { return StudioModel.chanTag(r, layers, mix, waves) }
    function chanChanged(r) { return StudioModel.chanChanged(r, layers, mix, waves) }

    function selectSource(k) { applyChange(StudioModel.selectSource(k)) }
    function setMix(patch) { applyChange(StudioModel.setMix(mix, patch)) }
    function setRowDb(r, v) { applyChange(StudioModel.setRowDb(r, v, layers, mix, waves)) }
    function setChan(r, c) { applyChange(StudioModel.setChan(r, c, layers, mix, waves)) }
    function toggleRowMute(r) { applyChange(StudioModel.toggleRowMute(r, layers, mix, waves)) }
    function layerUpdate(i, patch) { applyChange(StudioModel.layerUpdate(layers, i, patch)) }
    function addLayer(l) { applyChange(StudioModel.addLayer(layers, l)) }
    function removeLayer(i) { applyChange(StudioModel.removeLayer(layers, i)) }
    function duplicateLayer(i) { applyChange(StudioModel.duplicateLayer(layers, i)) }
    function moveLayer(i, dMs) { applyChange(StudioModel.moveLayer(layers, i, dMs, selDur)) }
    function trimLayer(i, dStart, dEnd) { applyChange(StudioModel.trimLayer(layers, i, dStart, dEnd, selDur)) }
    function addCaption() { applyChange(StudioModel.addCaption(placing())) }
    function addMedia(url, kind) {
        if (studio)
            applyChange(StudioModel.addMedia(studio.mediaInfo(String(url)), kind, placing()))
    }

    // --- moments
    function addMoment(ms) {
        const change = StudioModel.addMoment(ms, moments, momentsAdded, selDur)
        if (change) {
            applyChange(change)
            noteDraftChange()
        }
    }
    function removeMoment(m) {
        applyChange(StudioModel.removeMoment(m, momentsAdded, momentsHidden, momentNames))
        noteDraftChange()
    }
    function renameMoment(m, name) {
        applyChange(StudioModel.renameMoment(m, name, momentNames))
        noteDraftChange()
    }

    // --- editor commands
    function setIn() {
        if (!editing)
            return
        const p = Math.min(headMs, selDur)
        inMs = Math.min(p, Math.max(0, outMs - 200))
    }
    function setOut() {
        if (!editing)
            return
        const p = Math.min(headMs, selDur)
        outMs = Math.max(p, Math.min(selDur, inMs + 200))
    }
    function scrubTo(ms) {
        if (recMode !== "")
            return
        if (playing)
            gPlayer.pause()
        playerSeek.seek(Math.max(0, Math.min(selDur, ms)))
    }
    function stepFrame(dir) {
        if (!selVideo || recMode !== "")
            return
        if (playing)
            gPlayer.pause()
        playerSeek.seek(Math.max(0, Math.min(selDur, headMs + dir * frameMs)))
    }
    function saveFrame() {
        if (!selVideo || editBusy)
            return
        if (!g.saveFrame(selId, Math.round(headMs)))
            showToast(qsTr("Couldn't save the frame"))
    }

    // --- takes
    function startRecord(withCam) {
        if (!studio || recMode !== "" || studioBusy || editBusy)
            return
        if (playing)
            gPlayer.pause()
        if (headMs < inMs || headMs >= outMs - 300)
            playerSeek.jump(inMs)
        recMode = withCam ? "camera" : "voice"
        countdown = 3
        countdownTimer.restart()
    }
    function countdownTick() {
        countdown = countdown - 1
        if (countdown <= 0) {
            countdownTimer.stop()
            beginRecord()
        }
    }
    // The take's picture size: twice the preview's natural size (none
    // without a preview).
    function takeSize() {
        return camRec ? Qt.size(Math.round(2 * camRec.implicitWidth), Math.round(2 * camRec.implicitHeight))
                      : Qt.size(0, 0)
    }
    function beginRecord() {
        countdown = 0
        recStartMs = gPlayer.position
        const size = takeSize()
        if (!studio || !studio.recordStart(recMode === "camera", size.width, size.height)) {
            recMode = ""
            showToast(qsTr("Couldn't start recording"))
            return
        }
        gPlayer.play()
        if (recMode === "camera")
            grabTimer.restart()
    }
    function grabFrame() {
        if (grabPending || !camRec)
            return
        grabPending = true
        const size = takeSize()
        const started = camRec.grabToImage(function (result) {
            if (page.studio)
                page.studio.recordFrame(result.image)
            page.grabPending = false
        }, size)
        if (!started)
            grabPending = false
    }
    function stopRecord() {
        if (recMode === "")
            return
        countdownTimer.stop()
        if (countdown > 0 || !recording) {
            recMode = ""
            countdown = 0
            return
        }
        grabTimer.stop()
        // The take ends here, before the player pauses: a pause can take a
        // while on a busy machine, and the take would run on through it.
        // A double press: layers this short are no edit.
        if (studio.recordMs < StudioModel.kTakeMinMs) {
            studio.recordCancel()
            if (playing)
                gPlayer.pause()
            recMode = ""
            showToast(qsTr("Nothing was recorded"))
            return
        }
        const r = studio.recordStop()
        if (playing)
            gPlayer.pause()
        const mode = recMode
        recMode = ""
        applyChange(StudioModel.takeChange(layers, r, mode, recStartMs, selDur))
    }
    function cancelRecord() {
        countdownTimer.stop()
        grabTimer.stop()
        if (recMode !== "" && countdown <= 0 && recording)
            studio.recordCancel()
        if (playing)
            gPlayer.pause()
        recMode = ""
        countdown = 0
    }

    // --- undo history
    function histSnap() { return StudioModel.histSnap(page) }
    function histLabel(a, b) { return StudioModel.histLabel(a, b) }
    function histLayerName(l) { return StudioModel.histLayerName(l) }
    function histLabelAt(i) { return StudioModel.histLabelAt(hist, i) }
    function histNote() {
        if (editing && !histQuiet && !draftQuiet && histPos >= 0)
            histTimer.restart()
    }
    function histReset() {
        histTimer.stop()
        hist = [{ label: qsTr("Opened"), s: histSnap(), at: Date.now() }]
        histPos = 0
    }
    function histCommit() {
        histTimer.stop()
        applyChange(StudioModel.histCommit(hist, histPos, histSnap(), Date.now()))
    }
    function histGo(i) {
        if (recMode !== "")
            return
        if (histTimer.running)
            histCommit()
        if (i < 0 || i >= hist.length || i === histPos)
            return
        const state = StudioModel.histState(hist[i].s)
        histPos = i
        histQuiet = true
        applyChange(state)
        if (selLayer >= layers.length)
            selLayer = -1
        histQuiet = false
    }
    function undo() {
        if (recMode !== "")
            return
        if (histTimer.running)
            histCommit()
        if (histPos > 0)
            histGo(histPos - 1)
    }
    function redo() {
        if (recMode !== "")
            return
        if (histPos < hist.length - 1)
            histGo(histPos + 1)
    }

    // --- the editor's keys: each acts only while its page is shown
    Shortcut {
        sequence: "I"
        enabled: page.live && page.editing
        onActivated: page.setIn()
    }
    Shortcut {
        sequence: "O"
        enabled: page.live && page.editing
        onActivated: page.setOut()
    }
    Shortcut {
        sequence: "Left"
        enabled: page.live && page.editing
        onActivated: page.stepFrame(-1)
    }
    Shortcut {
        sequence: "Right"
        enabled: page.live && page.editing
        onActivated: page.stepFrame(1)
    }
    Shortcut {
        sequence: "Space"
        enabled: page.live && page.editing
        onActivated: page.recMode !== "" ? page.stopRecord() : page.togglePlay()
    }
    Shortcut {
        sequence: "Esc"
        enabled: page.live && page.editing && !page.editBusy
        onActivated: page.recMode !== "" ? page.cancelRecord() : page.stopEdit()
    }
    Shortcut {
        sequence: "M"
        enabled: page.live && page.studioOn && page.recMode === ""
        onActivated: page.addMoment(page.headMs)
    }
    Shortcut {
        sequence: "Delete"
        enabled: page.live && page.studioOn && page.selLayer >= 0 && page.recMode === ""
        onActivated: page.removeLayer(page.selLayer)
    }
    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: page.live && page.editing && page.recMode === ""
        onActivated: page.undo()
    }
    // The platform's Redo keys and Ctrl+Shift+Z, each once: two shortcuts
    // on one sequence would both be refused as ambiguous.
    Shortcut {
        sequences: EditKeys.redo
        enabled: page.live && page.editing && page.recMode === ""
        onActivated: page.redo()
    }

    Connections {
        target: page.g
        ignoreUnknownSignals: true
        function onListChanged() {
            page.rev++
            page.ensureSel()
        }
        function onDataChanged() {
            page.rev++
        }
        function onReleaseRequested(id) {
            if (id === page.selId)
                page.releasePlayer()
        }
        function onWavesReady(id, w) {
            if (!page.editing || id !== page.selId)
                return
            page.draftQuiet = true
            page.waves = w
            const d = w && w.durationMs > 0 ? w.durationMs : 0
            if (d > 0 && page.outMs > d) {
                page.outMs = d
                if (page.inMs > d - 200)
                    page.inMs = Math.max(0, d - 200)
            }
            page.draftQuiet = false
            if (page.studioOn)
                page.mixTimer.restart()
        }
        function onEditDone(kind, ok, message, newId, sourceId) {
            const mine = page.cutPending
            if (kind === "trim")
                page.cutPending = false
            if (!page.editing && !page.live)
                return
            page.showToast(message)
            if (!ok || kind !== "trim")
                return
            if (page.editing && mine && sourceId === page.editSourceId) {
                draftSave.stop()
                page.draftDirty = false
                page.editing = false
                page.waves = null
                page.clampPending = false
                page.selLayer = -1
                page.histTimer.stop()
                page.hist = []
                page.histPos = -1
                page.endMix()
                if (page.editSourceId !== "")
                    page.g.setDraft(page.editSourceId, {})
                if (page.studioMode)
                    page.selId = ""
            }
            if (!page.studioMode && newId !== "")
                page.selId = newId
        }
    }

    Connections {
        target: page.studio
        ignoreUnknownSignals: true
        function onExportDone(ok, message, newId) {
            // Both pages hear the one engine; only the studio page exports.
            if (!page.studioMode)
                return
            if (page.exportCalling)
                page.exportRefused = true
            page.showToast(message)
            if (ok) {
                exportDialog.close()
                page.stopEdit()
            }
        }
        function onMixReady(url, ok) {
            // A late answer (the edit closed, or another one opened since)
            // is not this edit's sound.
            if (!page.mixPending)
                return
            page.mixPending = false
            page.mixUrl = ok && page.studioOn ? url : ""
            page.syncMix()
        }
    }

    // --- the Export dialog: its choices are kept for the page's life
    property alias exportDialog: exportDialog
    Dialog {
        id: exportDialog
        objectName: "exportDialog"
        property int outH: 0
        property int outFps: 0
        property bool separate: false
        property bool cropToGuide: true
        readonly property var cropRect: page.stageGuides ? page.stageGuides.cropRect : null

        component Choice: Rectangle {
            id: choice
            property string text
            property bool on: false
            signal picked()
            implicitWidth: label.implicitWidth + 22
            implicitHeight: 32
            radius: 9
            border.width: 1
            border.color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.border
            color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
                      : (choiceMouse.containsMouse ? Theme.surfaceHover : "transparent")
            Text {
                id: label
                anchors.centerIn: parent
                text: choice.text
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: choice.on ? Theme.text : Theme.textMuted
            }
            MouseArea {
                id: choiceMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: choice.picked()
            }
            Accessible.role: Accessible.RadioButton
            Accessible.name: text
            Accessible.checkable: true
            Accessible.checked: on
            Accessible.onPressAction: choice.picked()
        }
        component Heading: Text {
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 1.2
            color: Theme.textMuted
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Export clip")
        width: Math.min(500, page.width - 40)
        onAccepted: page.startExport()

        Column {
            width: parent.width
            spacing: 12
            Text {
                objectName: "exportSummary"
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.textMuted
                text: qsTr("%1 s · %2 layer(s) · saved next to the original as “… (edit).mp4”")
                      .arg(((page.outMs - page.inMs) / 1000).toFixed(1)).arg(page.layers.length)
            }
            Heading { text: qsTr("QUALITY") }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: [{ t: qsTr("Same as clip"), v: 0 }, { t: "720p", v: 720 }, { t: "1080p", v: 1080 },
                            { t: "1440p", v: 1440 }, { t: "4K", v: 2160 }]
                    delegate: Choice {
                        required property var modelData
                        text: modelData.t
                        on: exportDialog.outH === modelData.v
                        onPicked: exportDialog.outH = modelData.v
                    }
                }
            }
            Heading { text: qsTr("FRAME RATE") }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: [{ t: qsTr("Same as clip"), v: 0 }, { t: "30 fps", v: 30 }, { t: "60 fps", v: 60 }]
                    delegate: Choice {
                        required property var modelData
                        text: modelData.t
                        on: exportDialog.outFps === modelData.v
                        onPicked: exportDialog.outFps = modelData.v
                    }
                }
            }
            CheckBox {
                objectName: "exportCrop"
                visible: exportDialog.cropRect !== null && exportDialog.cropRect !== undefined
                text: qsTr("Crop to the %1 guide (the orange frame)").arg(page.stageGuides ? page.stageGuides.guide : "")
                checked: exportDialog.cropToGuide
                onToggled: exportDialog.cropToGuide = checked
                Accessible.name: qsTr("Crop to the guide")
            }
            CheckBox {
                objectName: "exportSeparate"
                text: qsTr("Also put each sound on its own track (Game, Mic, Music…)")
                checked: exportDialog.separate
                onToggled: exportDialog.separate = checked
                Accessible.name: qsTr("Separate audio tracks")
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "exportCancel"
                text: qsTr("Cancel")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Accessible.name: qsTr("Cancel export dialog")
            }
            Button {
                objectName: "exportNow"
                text: qsTr("Export")
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Accessible.name: qsTr("Export now")
            }
        }
    }

    // --- timers
    Timer {
        id: toastTimer
        interval: 2600
        onTriggered: page.toast = ""
    }
    Timer {
        id: delTimer
        interval: 300
        onTriggered: page.performDelete()
    }
    Timer {
        id: draftSave
        objectName: "draftSave"
        interval: 600
        onTriggered: page.saveDraft()
    }

    // --- the page's row: the studio home's place, the browse column and the
    // panel; each shows in its mode.
    RowLayout {
        id: pageRow
        objectName: "pageRow"
        anchors.fill: parent
        anchors.leftMargin: page.fullBleed ? 0 : 36
        anchors.rightMargin: page.fullBleed ? 0 : 36
        anchors.bottomMargin: page.fullBleed ? 0 : 24
        spacing: 22

        StudioHome {
            id: homePlace
            objectName: "homePlace"
            page: page
            visible: page.studioMode && !page.editing
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        GalleryBrowse {
            id: browse
            objectName: "browse"
            page: page
            visible: !page.editing && !page.studioMode
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        GalleryPanel {
            id: panel
            objectName: "panel"
            page: page
        }
    }

    GalleryDeleteDialog {
        id: delDialog
        objectName: "delDialog"
        page: page
    }
    property alias delDialog: delDialog
    GalleryViewer {
        id: full
        page: page
    }
    property alias full: full

    // --- the page's player: one video view for its whole life, one audio
    // output that is never removed (silence only by its mute flag).
    AudioOutput {
        id: gAudio
        volume: 0.8
    }
    MediaPlayer {
        id: gPlayer
        videoOutput: gVideo
        audioOutput: AudioOutput {
            objectName: "playerAudio"
            volume: gAudio.volume
            muted: gAudio.muted || page.studioMixOn
        }
        onPositionChanged: {
            if (page.editing && page.loopSel && page.playing && page.recMode === ""
                    && gPlayer.position >= page.outMs - 20)
                playerSeek.jump(page.inMs)
            // A take ends by itself just before End.
            if (page.recording && gPlayer.position >= page.outMs - 30)
                page.stopRecord()
            if (page.studioMixOn)
                page.syncMix()
        }
        onPlaybackStateChanged: page.syncMix()
        // The end of the clip is past End too: with End at the clip's end, the
        // last position the player reports can come short of 20 ms before
        // it, and the player stops there instead of looping. Taken once the
        // player has stopped (it reports both changes of the end together).
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.EndOfMedia)
                Qt.callLater(page.loopFromTheEnd)
        }
        onErrorOccurred: (error, errorString) => page.showToast(qsTr("Can't play this file: %1").arg(errorString))
    }
    function loopFromTheEnd() {
        if (gPlayer.mediaStatus !== MediaPlayer.EndOfMedia || !editing || !loopSel || recMode !== "")
            return
        playerSeek.jump(inMs)
        gPlayer.play()
    }
    // The mix player: the preview mix's sound, under the user's volume and
    // mute like the main player's. Each file gets a player of its own:
    // GStreamer's player, given a new source, reports a stale position that
    // no seek renews (and syncMix would seek it at every report).
    function loadMix() {
        const url = studioMixOn ? mixUrl : ""
        if (mixSource === url)
            return
        mixLoader.active = false
        mixSource = url
        mixLoader.active = url !== ""
    }
    property string mixSource: ""
    readonly property var mixPlayer: mixLoader.item
    onStudioMixOnChanged: loadMix()
    onMixUrlChanged: loadMix()
    Loader {
        id: mixLoader
        active: false
        sourceComponent: MediaPlayer {
            source: page.mixSource
            audioOutput: AudioOutput {
                objectName: "mixAudio"
                volume: gAudio.volume
                muted: gAudio.muted
            }
            onMediaStatusChanged: page.syncMix()
        }
    }
    // The player's one video output: the page holds it (it goes after the
    // player), the panel's stage shows it.
    VideoOutput {
        id: gVideo
        objectName: "gVideo"
        parent: panel.videoSlot
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
    // The moves of the playhead by a drag, one seek of the player at a time.
    PlayerSeek {
        id: playerSeek
        player: gPlayer
        sink: gVideo.videoSink
    }
    property alias playerSeek: playerSeek
    property alias gPlayer: gPlayer
    property alias player: gPlayer
    property alias gAudio: gAudio
    property alias gVideo: gVideo
}
