// The window that 9:16 recordings and vertical live destinations are
// captured from: nothing but the 9:16 stage, never looked at or touched. The
// 9:16 capture alone shows it, places it off screen at 1080 x 1920 physical
// pixels and hides it again; the window never shows, moves or closes itself.
// Everything it draws reaches the file or stream, so the stage is not
// interactive here: no hint, highlight or frame.
import QtQuick
import QtQuick.Window

Window {
    id: win

    // The overlay window on the game, whose facecam view the stage mirrors.
    required property Window overlay

    title: "KORVEL vertical"
    width: 720
    height: 1280
    color: "black"
    visible: false
    // No taskbar button, no frame, never the focus, and clicks and the wheel
    // pass to whatever lies below. On X it also stays out of the window
    // manager's hands, which would keep a managed window on the desktop.
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus | Qt.WindowTransparentForInput
           | (Qt.platform.os === "linux" ? Qt.X11BypassWindowManagerHint : 0)

    VerticalStage {
        id: stage
        objectName: "verticalStage"
        anchors.fill: parent
        overlay: win.overlay
        interactive: false
        // Hidden, the window costs nothing: no game capture, facecam or chat.
        live: win.visible
    }

    Component.onCompleted: app.registerVertical(win)
}
