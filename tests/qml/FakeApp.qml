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
    property var phoneScreen: null
    property var phoneCam: null
    property var accounts: null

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
        phoneScreen = null
        phoneCam = null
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

    function hideWindowFromCapture(w) {
        hiddenFromCapture = hiddenFromCapture.concat([w])
    }

    function registerOverlay(w) {
        registeredOverlay = w
    }
}
