import QtQuick
import QtQuick.Controls

// The inspector's slider: the platform's own, keeping its arrow keys while
// it has the focus (the editor's Left and Right keys step the clip's frames
// everywhere else).
Slider {
    Keys.onShortcutOverride: event => {
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Right || event.key === Qt.Key_Up
                || event.key === Qt.Key_Down)
            event.accepted = true
    }
}
