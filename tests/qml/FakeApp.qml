// Test double of the controller as the QML documents see it: the properties
// and calls they use, with counters and switchable answers.
import QtQml

QtObject {
    // Settings-backed values and facts.
    property string accent: "#e954b5"
    property bool pickerGamesOnly: true
    property bool testQuiet: false

    // Components; null means "not built".
    property var games: null
    property var presets: null
    property var phoneScreen: null
    property var phoneCam: null
    property string phoneFit: "blur"
    property string phoneUpscale: "sharpen"
    property bool phoneAutoAttach: true
    property bool phoneFramegen: false
    property bool framegenAvailable: false
    property int showPhoneScreenCount: 0
    function showPhoneScreen() { ++showPhoneScreenCount }
    property var registeredPhoneCamera: null
    property var registeredPhoneScreen: null
    property var phoneVoice: null
    // The Deck server and its firewall checker.
    property var deck: null
    property var deckFirewall: null
    // The webcam-card settings.
    property var cam: null
    property var accounts: null

    // The capture crop and the capture-to-file path, whose crop in use
    // follows the crop's request.
    readonly property QtObject cropDouble: CropDouble {}
    readonly property QtObject captureDouble: CaptureDouble { source: cropDouble }
    property var crop: cropDouble
    property var capture: captureDouble

    // Window list: refreshWindows() publishes `nextWindows` when it is set.
    property var windows: []
    property var nextWindows: undefined
    property int refreshCount: 0

    // attach(): the answer and the ids asked for.
    property bool attachResult: true
    property var attachCalls: []
    property bool attachPhoneScreenResult: true
    property bool attachPhoneCameraResult: true
    property int attachPhoneScreenCount: 0
    property int attachPhoneCameraCount: 0

    property var hiddenFromCapture: []
    property var registeredOverlay: null
    property int registerOverlayCount: 0
    property int resetOverlayLayoutCount: 0

    // Switches of the overlay. Layout mode is taken only while a game is
    // attached and ends when it is detached.
    property bool overlayEnabled: true
    property bool editingOverlay: false
    property bool clickThrough: false
    property bool hideWhenUnfocused: false
    property bool hideOverlayFromCapture: false
    property bool attached: false
    onEditingOverlayChanged: if (editingOverlay && !attached) editingOverlay = false
    onAttachedChanged: if (!attached) editingOverlay = false

    // Overlay value store: key -> value in its stored form, and every write.
    property var overlayStore: ({})
    property var overlayWrites: []
    signal overlayValueChanged(string key)
    signal overlayLayoutReset()

    // Input rectangles of the overlay window: name -> {x, y, width, height},
    // and every call as [name, x, y, width, height].
    property var inputRects: ({})
    property var inputRectCalls: []

    // The status bar's view of the controller: switches, the pointer (the
    // position cursorPos() answers), the settings requests it makes and the
    // band and region its window reports. Services are null until a test
    // gives it a double.
    property string attachedTitle: ""
    property real attachedStartMs: 0
    // The data sources of the cards and their users, counted as the
    // controller does: a source is enabled while its set is not empty.
    property var stats: null
    // The input monitor behind the keys and aim cards.
    property var keys: null
    // The gamepad reader behind the controller card.
    property var gamepad: null
    property var useCalls: []
    property var sourceUsers: []
    // The live chat reader (null: not built), every useChat() call as
    // [who, on], and the chat's users as the controller keeps them: the
    // reader starts with the first and stops with the last.
    property var liveChat: null
    property var chatUseCalls: []
    property var chatUsers: []
    property bool statusBarOn: true
    property bool barPinned: false
    property bool gameForeground: false
    property bool pointerNearBar: false
    property bool linkShareCards: true
    property string testBarSnapDir: ""
    property var mic: null
    property var micMeter: null
    property var soundRadar: null
    property var vertical: null
    property var goLive: null
    property var link: null
    // The Link's keyboard-and-mouse mapper and virtual controller (null: not
    // built), and the controller's Link settings as the Friends page writes
    // them: every write of a setting lands in `linkWrites` as [name, value].
    property var linkInput: null
    property var linkPad: null
    property string linkPlayMode: "kbm"
    property string linkCaptureSource: "window"
    property int linkFps: 60
    property var linkWrites: []
    onLinkPlayModeChanged: linkWrites = linkWrites.concat([["linkPlayMode", linkPlayMode]])
    onLinkCaptureSourceChanged: linkWrites = linkWrites.concat([["linkCaptureSource", linkCaptureSource]])
    onLinkFpsChanged: linkWrites = linkWrites.concat([["linkFps", linkFps]])
    onLinkShareCardsChanged: linkWrites = linkWrites.concat([["linkShareCards", linkShareCards]])
    onLinkShowCursorChanged: linkWrites = linkWrites.concat([["linkShowCursor", linkShowCursor]])
    property point cursor: Qt.point(0, 0)
    property var configCalls: []
    property var registeredStatusBar: null
    property var registeredCrosshairs: []
    property var registeredReactions: []
    property var registeredCardWindows: []
    property var registeredCropFrames: []
    property var registeredOwnerOnly: []
    property var statusBarCalls: []
    property var statusBarRegion: []
    property var statusBarBand: []

    signal showConfigRequested()
    signal showPickerRequested()
    signal showOutputRequested()
    signal showPhoneCameraRequested()
    signal showPhoneScreenRequested()

    function reset() {
        accent = "#e954b5"
        pickerGamesOnly = true
        testQuiet = false
        games = null
        presets = null
        phoneScreen = null
        phoneCam = null
        phoneFit = "blur"
        phoneUpscale = "sharpen"
        phoneAutoAttach = true
        phoneFramegen = false
        framegenAvailable = false
        showPhoneScreenCount = 0
        phoneSpeaker = null
        phoneVoice = null
        deck = null
        deckFirewall = null
        cam = null
        accounts = null
        cropDouble.reset()
        captureDouble.reset()
        crop = cropDouble
        capture = captureDouble
        windows = []
        nextWindows = undefined
        refreshCount = 0
        attachResult = true
        attachCalls = []
        attachPhoneScreenResult = true
        attachPhoneCameraResult = true
        attachPhoneScreenCount = 0
        attachPhoneCameraCount = 0
        hiddenFromCapture = []
        registeredOverlay = null
        registerOverlayCount = 0
        resetOverlayLayoutCount = 0
        overlayEnabled = true
        attached = false
        editingOverlay = false
        clickThrough = false
        hideWhenUnfocused = false
        hideOverlayFromCapture = false
        overlayStore = {}
        overlayWrites = []
        inputRects = {}
        inputRectCalls = []
        attachedTitle = ""
        attachedStartMs = 0
        stats = null
        keys = null
        gamepad = null
        useCalls = []
        sourceUsers = []
        liveChat = null
        chatUseCalls = []
        chatUsers = []
        statusBarOn = true
        barPinned = false
        gameForeground = false
        pointerNearBar = false
        linkShareCards = true
        testBarSnapDir = ""
        mic = null
        micMeter = null
        soundRadar = null
        vertical = null
        goLive = null
        link = null
        linkInput = null
        linkPad = null
        linkPlayMode = "kbm"
        linkCaptureSource = "window"
        linkFps = 60
        linkShowCursor = true
        linkWrites = []
        cursor = Qt.point(0, 0)
        configCalls = []
        registeredStatusBar = null
        registeredCrosshairs = []
        registeredReactions = []
        registeredCardWindows = []
        registeredCropFrames = []
        registeredOwnerOnly = []
        statusBarCalls = []
        statusBarRegion = []
        statusBarBand = []
        resetConfig()
        resetOutput()
    }

    // The settings store hands a boolean back as text and a fractional
    // number as its decimal text; whole numbers and text stay as they are.
    function storedForm(value) {
        if (typeof value === "boolean")
            return value ? "true" : "false"
        if (typeof value === "number" && !Number.isInteger(value))
            return String(value)
        return value
    }

    function overlayValue(key, fallback) {
        return Object.prototype.hasOwnProperty.call(overlayStore, key) ? overlayStore[key] : fallback
    }

    function setOverlayValue(key, value) {
        const next = Object.assign({}, overlayStore)
        next[key] = storedForm(value)
        overlayStore = next
        overlayWrites = overlayWrites.concat([[key, value]])
        overlayValueChanged(key)
    }

    // Keys written in the test's own set-up, with no write logged and no
    // change signal.
    function seedOverlayValues(values) {
        const next = Object.assign({}, overlayStore)
        for (const key in values)
            next[key] = storedForm(values[key])
        overlayStore = next
    }

    function resetOverlayLayout() {
        ++resetOverlayLayoutCount
        const next = {}
        for (const key in overlayStore) {
            if (!(key.endsWith("_x") || key.endsWith("_y") || key.endsWith("_scale")))
                next[key] = overlayStore[key]
        }
        overlayStore = next
        overlayLayoutReset()
    }

    function setInputRect(id, x, y, width, height) {
        inputRectCalls = inputRectCalls.concat([[id, x, y, width, height]])
        const had = Object.prototype.hasOwnProperty.call(inputRects, id)
        if (width <= 0 || height <= 0) {
            if (!had)
                return
            const next = Object.assign({}, inputRects)
            delete next[id]
            inputRects = next
            return
        }
        const old = inputRects[id]
        if (had && old.x === x && old.y === y && old.width === width && old.height === height)
            return
        const next = Object.assign({}, inputRects)
        next[id] = { x: x, y: y, width: width, height: height }
        inputRects = next
    }

    function refreshWindows() {
        ++refreshCount
        if (nextWindows !== undefined)
            windows = nextWindows
    }

    function attach(id) {
        attachCalls = attachCalls.concat([id])
        return attachResult
    }

    function attachPhoneScreen() {
        ++attachPhoneScreenCount
        return attachPhoneScreenResult
    }

    function attachPhoneCamera() {
        ++attachPhoneCameraCount
        return attachPhoneCameraResult
    }

    function registerPhoneCamera(w) {
        registeredPhoneCamera = w
    }

    function registerPhoneScreen(w) {
        registeredPhoneScreen = w
    }

    function hideWindowFromCapture(w) {
        hiddenFromCapture = hiddenFromCapture.concat([w])
    }

    function registerOverlay(w) {
        registeredOverlay = w
        ++registerOverlayCount
    }

    function cursorPos() {
        return cursor
    }

    function openConfig() {
        configCalls = configCalls.concat([["config"]])
        showConfigRequested()
    }

    function openConfigPage(page) {
        configCalls = configCalls.concat([["page", page]])
        showConfigRequested()
        configPageRequested(page)
    }

    function openConfigPageKey(key) {
        configCalls = configCalls.concat([["key", key]])
        showConfigRequested()
        configPageKeyRequested(key)
    }

    function registerCropFrame(w) {
        registeredCropFrames = registeredCropFrames.concat([w])
    }

    function registerOwnerOnly(w) {
        registeredOwnerOnly = registeredOwnerOnly.concat([w])
    }

    function registerCrosshair(w) {
        registeredCrosshairs = registeredCrosshairs.concat([w])
    }

    function registerReactions(w) {
        registeredReactions = registeredReactions.concat([w])
    }

    function registerCardWindow(w) {
        registeredCardWindows = registeredCardWindows.concat([w])
    }

    function registerStatusBar(w) {
        registeredStatusBar = w
        statusBarCalls = statusBarCalls.concat([["register"]])
    }

    function setStatusBarRegion(list) {
        statusBarRegion = Array.prototype.slice.call(list)
        statusBarCalls = statusBarCalls.concat([["region", statusBarRegion]])
    }

    function setStatusBarBand(top, bottom) {
        statusBarBand = [top, bottom]
        statusBarCalls = statusBarCalls.concat([["band", top, bottom]])
    }

    // --- the settings window: facts, the gallery, the page requests and
    // the game size
    property string version: "1.4.0"
    property string platformName: "linux"
    property var gallery: null
    property string gameSizeText: ""
    property bool gameResized: false
    property var resizeCalls: []
    property int restoreCount: 0
    signal configPageRequested(int page)
    signal configPageKeyRequested(string key)
    signal gameSizeStateChanged()
    // The rail's game card and recording pill.
    property string attachedExe: ""
    property int openPickerCount: 0
    property int detachCount: 0

    // --- the Output window and the capture window
    property string attachedId: ""
    property bool outputShowCursor: true
    property bool linkShowCursor: true
    property var registeredOutputs: []
    property var registeredExports: []

    function registerOutput(w) {
        registeredOutputs = registeredOutputs.concat([w])
    }

    function registerExport(w) {
        registeredExports = registeredExports.concat([w])
    }

    function resetOutput() {
        attachedId = ""
        outputShowCursor = true
        linkShowCursor = true
        registeredOutputs = []
        registeredExports = []
        resetVertical()
    }

    // --- the 9:16 stage and window: the registered 9:16 windows (the
    // facecam settings are `cam`, the chat cards' calls `chatUseCalls`).
    property var registeredVerticals: []

    function registerVertical(w) {
        registeredVerticals = registeredVerticals.concat([w])
    }

    function resetVertical() {
        registeredVerticals = []
    }

    // The Appearance and About pages: the capture choice, the log folder,
    // the calls they make, Discord presence and the Link key with its
    // switchable answers. saveLinkKey() and removeLinkKey() move the key's
    // source to `linkKeySourceAfter` when it is set.
    property bool windowsCapturable: false
    property string logFolder: "/tmp/korvel-data"
    property var snapshotCalls: []
    property int openLogFolderCount: 0
    property int copyDiagnosticsCount: 0
    property bool discordEnabled: true
    property bool discordShowGame: true
    property string discordAppId: ""
    signal discordChanged()
    property string linkKeySource: ""
    property var linkKeySourceAfter: undefined
    property string saveLinkKeyResult: ""
    property bool removeLinkKeyResult: true
    property var saveLinkKeyCalls: []
    property int removeLinkKeyCount: 0
    signal linkKeyChanged()

    function snapshotWindow(w) {
        snapshotCalls = snapshotCalls.concat([w])
    }

    function openLogFolder() {
        ++openLogFolderCount
    }

    function copyDiagnostics() {
        ++copyDiagnosticsCount
    }

    function saveLinkKey(key) {
        saveLinkKeyCalls = saveLinkKeyCalls.concat([key])
        if (saveLinkKeyResult !== "")
            return saveLinkKeyResult
        if (linkKeySourceAfter !== undefined)
            linkKeySource = linkKeySourceAfter
        linkKeyChanged()
        return ""
    }

    function removeLinkKey() {
        ++removeLinkKeyCount
        if (removeLinkKeyResult && linkKeySourceAfter !== undefined)
            linkKeySource = linkKeySourceAfter
        linkKeyChanged()
        return removeLinkKeyResult
    }

    function resetConfig() {
        windowsCapturable = false
        logFolder = "/tmp/korvel-data"
        snapshotCalls = []
        openLogFolderCount = 0
        copyDiagnosticsCount = 0
        discordEnabled = true
        discordShowGame = true
        discordAppId = ""
        linkKeySource = ""
        linkKeySourceAfter = undefined
        saveLinkKeyResult = ""
        removeLinkKeyResult = true
        saveLinkKeyCalls = []
        removeLinkKeyCount = 0
        gallery = null
        attachedExe = ""
        openPickerCount = 0
        detachCount = 0
        gameSizeText = ""
        gameResized = false
        resizeCalls = []
        restoreCount = 0
    }

    function resizeGame(w, h) {
        resizeCalls = resizeCalls.concat([[w, h]])
        return true
    }

    function openPicker() {
        ++openPickerCount
    }

    function detach() {
        ++detachCount
    }

    function restoreGameSize() {
        ++restoreCount
        return true
    }

    function use(target, who, on) {
        if (!target || !who)
            return
        useCalls = useCalls.concat([[target, who, on]])
        let entry = sourceUsers.find(function (e) { return e.target === target })
        if (!entry) {
            entry = { target: target, users: [] }
            sourceUsers = sourceUsers.concat([entry])
        }
        const at = entry.users.indexOf(who)
        if (on && at < 0)
            entry.users.push(who)
        if (!on && at >= 0)
            entry.users.splice(at, 1)
        target.enabled = entry.users.length > 0
    }

    function useChat(who, on) {
        if (!who)
            return
        chatUseCalls = chatUseCalls.concat([[who, on]])
        if (!liveChat)
            return
        const before = chatUsers.length
        const at = chatUsers.indexOf(who)
        if (on && at < 0)
            chatUsers = chatUsers.concat([who])
        if (!on && at >= 0)
            chatUsers = chatUsers.filter(function (u) { return u !== who })
        if (before === 0 && chatUsers.length > 0)
            liveChat.start()
        else if (before > 0 && chatUsers.length === 0)
            liveChat.stop()
    }

    // The output-sound monitors of the Share & record page; null: not built.
    property var outputAudio: null
    property var phoneSpeaker: null
}
