// The root document of the user interface. The program lives in the tray, so
// the root is no window: it creates every top-level window once, keeps the
// theme's accent on the user's choice and brings windows up when the
// controller asks for them. Windows that the controller handles register
// themselves when they are complete.
import QtQuick
import QtQml

QtObject {
    id: root

    // The settings window, with the overlay's cards and the overlay window
    // for its card tiles and previews.
    property ConfigWindow config: ConfigWindow {
        overlayCards: root.overlay.cardList
        overlayWindow: root.overlay
    }

    // The attach-to-game picker.
    property PickerWindow picker: PickerWindow {}

    // The window over the attached game, holding the cards; the other
    // on-game windows take their place and visibility from it.
    property OverlayWindow overlay: OverlayWindow {}

    // The status bar over the game; its card menu lists the overlay's cards.
    property StatusBarWindow statusBar: StatusBarWindow {
        overlay: root.overlay
        cards: root.overlay.cardList
    }

    // The click-through crosshair centred on the game.
    property CrosshairWindow crosshair: CrosshairWindow { overlay: root.overlay }

    // The friends' reactions floating over the game's bottom-right corner,
    // click-through.
    property ReactionsWindow reactions: ReactionsWindow { overlay: root.overlay }

    // The REC and LIVE badges at the game's top left, for the owner alone.
    property RecBadgeWindow recBadge: RecBadgeWindow { overlay: root.overlay }

    // The crop line and the dimming outside the crop, click-through and
    // never captured.
    property CropFrameWindow cropFrame: CropFrameWindow { overlay: root.overlay }

    // The Output window (the sharing window): the live game with its cards.
    property OutputWindow output: OutputWindow { overlay: root.overlay }

    // The capture window: the same scene at the file's size, shown, placed
    // off screen and hidden only by the capture-to-file path.
    property OutputWindow exportWindow: OutputWindow {
        overlay: root.overlay
        exportMode: true
    }

    // The 9:16 capture window: the 9:16 scene that vertical clips and
    // streams take their picture from; shown, placed off screen and hidden
    // only by the 9:16 capture.
    property VerticalWindow verticalWindow: VerticalWindow { overlay: root.overlay }

    // The paired phone's camera and screen, each a window the controller
    // can attach like a game.
    property PhoneCameraWindow phoneCamera: PhoneCameraWindow {}
    property PhoneScreenWindow phoneScreen: PhoneScreenWindow {}

    // The only writer of Theme.accent.
    property Binding accentBinding: Binding {
        target: Theme
        property: "accent"
        value: app.accent
    }

    // The controller's show requests.
    property Connections appSignals: Connections {
        target: app
        function onShowConfigRequested() { root.bringUp(root.config) }
        function onShowPickerRequested() { root.bringUp(root.picker) }
        function onShowOutputRequested() { root.bringUp(root.output) }
        // The phone windows come up without taking the focus from the game;
        // the screen window is raised when already shown.
        function onShowPhoneCameraRequested() {
            if (!root.phoneCamera.visible)
                root.showUnfocused(root.phoneCamera)
        }
        function onShowPhoneScreenRequested() {
            if (root.phoneScreen.visible)
                root.phoneScreen.raise()
            else
                root.showUnfocused(root.phoneScreen)
        }
    }

    // From now on the controller places, stacks, shows and hides the overlay.
    Component.onCompleted: app.registerOverlay(overlay)

    // Shows a window without activating it: the window manager would focus
    // a newly mapped window, so it is mapped refusing the focus, and takes
    // clicks and keys again once it is up.
    function showUnfocused(w) {
        if ((w.flags & Qt.WindowDoesNotAcceptFocus) !== 0 || app.testQuiet) {
            w.flags = w.flags | Qt.WindowDoesNotAcceptFocus
            w.show()
            return
        }
        w.flags = w.flags | Qt.WindowDoesNotAcceptFocus
        // The first frame is prepared once the window manager has mapped
        // the window (Qt Quick draws exposed windows only).
        const mapped = function() {
            w.afterAnimating.disconnect(mapped)
            w.flags = w.flags & ~Qt.WindowDoesNotAcceptFocus
        }
        w.afterAnimating.connect(mapped)
        w.show()
    }

    // Brings a window to the user. In quiet mode (automation) the window
    // comes up behind the window in use and never takes the focus; the flag
    // stays on it for the rest of the run.
    function bringUp(w) {
        if (app.testQuiet) {
            w.flags = w.flags | Qt.WindowDoesNotAcceptFocus
            w.show()
            w.lower()
            return
        }
        w.show()
        w.raise()
        w.requestActivate()
    }
}
