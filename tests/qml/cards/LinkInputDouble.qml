// The Link's keyboard-and-mouse mapper as app.linkInput: its settings with
// the clamps of the real mapper, its 22 buttons and 64 key names, the key
// map with the defaults, and the calls recorded in `calls` (`injecting`
// notifies through its own change signal, as on the mapper). setKey() and
// resetKeys() change `keys` as the mapper does.
import QtQml

QtObject {
    property bool keepGameInFront: true
    property bool clipMouse: true
    property real mouseScale: 1.0
    property int mouseSpeed: 1200
    property bool injecting: false
    property var calls: []
    // Every write of a setting, as [name, value].
    property var writes: []
    signal changed()

    onKeepGameInFrontChanged: writes = writes.concat([["keepGameInFront", keepGameInFront]])
    onClipMouseChanged: writes = writes.concat([["clipMouse", clipMouse]])
    onMouseScaleChanged: {
        if (mouseScale < 0.1 || mouseScale > 5.0)
            mouseScale = Math.min(5.0, Math.max(0.1, mouseScale))
        writes = writes.concat([["mouseScale", mouseScale]])
    }
    onMouseSpeedChanged: {
        if (mouseSpeed < 100 || mouseSpeed > 6000)
            mouseSpeed = Math.min(6000, Math.max(100, mouseSpeed))
        writes = writes.concat([["mouseSpeed", mouseSpeed]])
    }

    readonly property var defaults: [
        ["move_up", "Left stick ↑", "W"], ["move_down", "Left stick ↓", "S"], ["move_left", "Left stick ←", "A"],
        ["move_right", "Left stick →", "D"], ["cross", "✕", "Space"], ["circle", "○", "C"], ["square", "□", "R"],
        ["triangle", "△", "F"], ["l1", "L1", "Q"], ["r1", "R1", "E"], ["l2", "L2", "Mouse right"],
        ["r2", "R2", "Mouse left"], ["l3", "L3", "Shift"], ["r3", "R3", "V"], ["up", "D-pad ↑", "Up"],
        ["down", "D-pad ↓", "Down"], ["left", "D-pad ←", "Left"], ["right", "D-pad →", "Right"],
        ["options", "Options", "Enter"], ["share", "Create", "Backspace"], ["touchpad", "Touchpad", "Tab"],
        ["ps", "PS", "P"],
    ]
    readonly property var buttons: defaults.map((d) => ({ id: d[0], label: d[1] }))
    readonly property var keyNames: {
        const names = ["—"]
        for (let c = 65; c <= 90; ++c)
            names.push(String.fromCharCode(c))
        for (let d = 0; d <= 9; ++d)
            names.push(String(d))
        names.push("Space", "Enter", "Escape", "Tab", "Backspace", "Shift", "Ctrl", "Alt", "Up", "Down", "Left", "Right")
        for (let f = 1; f <= 12; ++f)
            names.push("F" + f)
        names.push("Mouse left", "Mouse right", "Mouse middle")
        return names
    }
    property var keys: defaultKeys()

    function defaultKeys() {
        const map = {}
        for (const d of defaults)
            map[d[0]] = d[2]
        return map
    }

    function setKey(button, keyName) {
        calls = calls.concat([["setKey", button, keyName]])
        if (!defaults.some((d) => d[0] === button))
            return
        const map = Object.assign({}, keys)
        map[button] = keyNames.indexOf(keyName) > 0 ? keyName : ""
        keys = map
        changed()
    }

    function resetKeys() {
        calls = calls.concat([["resetKeys"]])
        keys = defaultKeys()
        changed()
    }
}
