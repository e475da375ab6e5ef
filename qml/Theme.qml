// Design tokens shared by every document: colours, spacing steps, type
// sizes, corner radii and durations. The palette is dark. `accent` is the
// user's colour (the root document keeps it on app.accent); the colours
// derived from it follow every change. The gallery's kind labels and the
// chapter-marker colour are fixed.
pragma Singleton
import QtQuick

QtObject {
    // Colours.
    readonly property color bg: "#0b0f14"
    readonly property color surface: "#141a22"
    readonly property color surfaceRaised: "#1c242e"
    readonly property color surfaceHover: "#232d39"
    readonly property color border: "#2a3441"
    readonly property color text: "#e8edf2"
    readonly property color textMuted: "#8b97a5"

    property color accent: "#e954b5"
    // The accent with its HSV value divided by 1.18.
    readonly property color accentPressed: Qt.darker(accent, 1.18)
    // Text on an accent background: dark on light accents. The luminance is
    // taken from the stored sRGB components as they are (no linearisation).
    readonly property color accentText: (0.2126 * accent.r + 0.7152 * accent.g + 0.0722 * accent.b) > 0.62
                                        ? "#141a22" : "#ffffff"
    // The accent with 60 % white laid over it.
    readonly property color accentSoft: Qt.tint(accent, "#99ffffff")

    readonly property color success: "#3ddc84"
    readonly property color warning: "#ffb648"
    readonly property color danger: "#ff5c5c"
    readonly property color overlay: Qt.rgba(0, 0, 0, 0.6)
    readonly property color marker: "#ffd27a"
    readonly property color kindReplay: "#ffd27a"
    readonly property color kindShot: "#bfe8ff"
    readonly property color kindVertical: "#d9b8ff"
    readonly property color glass: Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.66)
    readonly property color glassBorder: Qt.rgba(1, 1, 1, 0.09)

    // Spacing on a base of 4 px (the number is the multiple of 4).
    readonly property int space1: 4
    readonly property int space2: 8
    readonly property int space3: 12
    readonly property int space4: 16
    readonly property int space6: 24
    readonly property int space8: 32
    readonly property int space12: 48

    // Type sizes.
    readonly property int fontDisplay: 36
    readonly property int fontTitle: 24
    readonly property int fontBody: 20
    readonly property int fontLabel: 16
    readonly property int fontCaption: 13

    // Corner radii (radiusChip makes a pill).
    readonly property int radiusCard: 16
    readonly property int radiusControl: 10
    readonly property int radiusChip: 999

    // Durations in milliseconds.
    readonly property int durFast: 120
    readonly property int durDialog: 200
}
