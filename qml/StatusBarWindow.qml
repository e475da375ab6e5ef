// The window that carries the status bar over the attached game.
//
// The bar has a window of its own because a window region limits drawing as
// well as input: inside the overlay window the cards would have to take
// clicks whenever the bar shows. This window follows the overlay window's
// place and visibility and the bar's fade, scales the bar to the game, makes
// room for the card menu, moves the bar when it is dragged and keeps its
// place as fractions of the free space (bar_x, bar_y). It tells the
// controller the bar's band (so the pointer can reveal the hidden bar) and
// the parts of the window that exist for the mouse (the bar and the open
// menu); the controller only stacks it and keeps it out of screen capture.
import QtQuick
import QtQuick.Controls.Material
import Korvel

Window {
    id: root

    required property Window overlay
    property alias cards: bar.cards

    // The game's place and size (nothing while the overlay window is gone,
    // as at the end of the program).
    readonly property real gameX: overlay ? overlay.x : 0
    readonly property real gameY: overlay ? overlay.y : 0
    readonly property real gameW: overlay ? overlay.width : 0
    readonly property real gameH: overlay ? overlay.height : 0
    readonly property real s: bar.scale
    // Room for the open card menu and its 8 px gap, in unscaled bar pixels.
    readonly property real menuSpace: bar.menuOpen ? bar.menuHeight + 8 : 0
    readonly property int edge: 16
    property real fx: 0.5
    property real fy: 1
    readonly property real barW: bar.width * s
    readonly property real barH: bar.height * s
    readonly property real freeX: Math.max(0, gameW - barW - 2 * edge)
    readonly property real freeY: Math.max(0, gameH - barH - 2 * edge)
    readonly property bool narrow: gameW < gameH
    // A portrait game narrower than the bar gets the bar centred, overflowing
    // both sides.
    readonly property real barLeft: narrow && barW + 2 * edge > gameW
                                    ? Math.round((gameW - barW) / 2)
                                    : Math.round(edge + fx * freeX)
    readonly property real barTop: Math.round(edge + fy * freeY)
    readonly property bool menuBelow: fy < 0.5
    property int snapSeq: 0
    property real dragLeft: 0
    property real dragTop: 0

    // Set while the window writes its own place, so the echo is not read back.
    property bool writing: false
    property bool completed: false

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    title: "KORVEL status bar"
    Material.theme: Material.Dark
    Material.accent: Theme.accent

    width: Math.ceil(Math.max(bar.width, bar.menuOpen ? bar.menuWidth : 0) * s)
    height: Math.ceil((bar.height + menuSpace) * s)
    // A fraction from the menu's room is dropped towards zero.
    x: gameX + barLeft
    y: Math.trunc(gameY + barTop - (menuBelow ? 0 : menuSpace * s))
    visible: overlay !== null && overlay.visible && bar.opacity > 0

    // A stored place: a number clamped to 0 … 1; anything that does not read
    // as a number gives the default.
    function fraction(key, fallback) {
        const v = app.overlayValue(key, fallback)
        if (v === null || v === undefined || (typeof v === "string" && v.trim() === ""))
            return fallback
        const n = Number(v)
        if (isNaN(n))
            return fallback
        return Math.min(1, Math.max(0, n))
    }

    function load() {
        fx = fraction("bar_x", 0.5)
        fy = fraction("bar_y", 1)
    }

    function updateBand() {
        app.setStatusBarBand(barTop, barTop + barH)
    }

    // The bar and, while open, the card menu, in groups of x, y, width and
    // height; the gap between them is left out so that a click there
    // reaches the game.
    readonly property var region: {
        const list = [0, bar.y, bar.width * s, bar.height * s]
        if (bar.menuOpen)
            list.push(0, menuBelow ? (bar.height + 8) * s : 0, bar.menuWidth * s, bar.menuHeight * s)
        return list
    }

    function updateRegion() {
        if (completed)
            app.setStatusBarRegion(region)
    }

    // Diagnostic picture of the bar into app.testBarSnapDir ("bar-N.png").
    function snapBar() {
        const dir = app.testBarSnapDir
        if (!dir || !visible)
            return
        const n = ++snapSeq
        bar.grabToImage(function (result) {
            result.saveToFile(dir + "/bar-" + n + ".png")
        })
    }

    onRegionChanged: updateRegion()
    onBarTopChanged: if (completed) updateBand()
    onBarHChanged: if (completed) updateBand()

    Component.onCompleted: {
        load()
        app.registerStatusBar(root)
        completed = true
        updateRegion()
        updateBand()
    }

    Item {
        anchors.fill: parent

        // The window takes the pointer only inside its region, so this
        // reports the pointer over the bar and over the open menu.
        HoverHandler { id: hover }

        StatusBar {
            id: bar
            objectName: "statusBar"
            x: 0
            y: root.menuBelow ? 0 : root.menuSpace * root.s
            menuBelow: root.menuBelow
            baseScale: Math.max(0.5, root.gameH / 720)
            transformOrigin: Item.TopLeft
            hovered: hover.hovered
            scale: {
                const iw = Math.max(1, implicitWidth)
                if (root.narrow)
                    return Math.max(0.75, Math.min(1, root.gameW / iw))
                return Math.min(1, Math.max(0.7, baseScale * 1.2), root.gameW * 0.72 / iw)
            }

            onDragStarted: {
                root.dragLeft = root.barLeft
                root.dragTop = root.barTop
            }
            onDragMoved: function (dx, dy) {
                if (root.freeX > 0)
                    root.fx = Math.min(1, Math.max(0, (root.dragLeft + dx - root.edge) / root.freeX))
                if (root.freeY > 0)
                    root.fy = Math.min(1, Math.max(0, (root.dragTop + dy - root.edge) / root.freeY))
            }
            onDragFinished: {
                root.writing = true
                app.setOverlayValue("bar_x", root.fx)
                app.setOverlayValue("bar_y", root.fy)
                root.writing = false
            }
        }
    }

    Timer {
        id: snapTimer
        objectName: "snapTimer"
        interval: 500
        onTriggered: root.snapBar()
    }

    Connections {
        target: app
        enabled: app.testBarSnapDir !== undefined && app.testBarSnapDir !== ""
        function onOverlayEnabledChanged() { snapTimer.restart() }
        function onEditingOverlayChanged() { snapTimer.restart() }
    }

    Connections {
        target: app
        function onOverlayLayoutReset() { root.load() }
        // A per-game preset moves the bar as it moves the cards; the window's
        // own writes and a drag under way are left alone.
        function onOverlayValueChanged(key) {
            if (root.writing || bar.dragging || (key !== "bar_x" && key !== "bar_y"))
                return
            root.load()
        }
    }
}
