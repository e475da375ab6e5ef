// The frame of one overlay card. The content draws itself at its design size;
// the frame places it on its area by two fractions, scales it, keeps its edges
// on whole physical pixels, lets the player drag and (in layout mode) resize
// it, keeps position, scale and switch in the overlay values, reports where it
// takes the mouse and tells the content whether it is really shown.
//
// The same frame serves display-only (`interactive` false) in the copies of
// the card set that only draw: no mouse, no input rectangle, no highlight.
import QtQuick
import QtQuick.Window

Item {
    id: root

    // Given by the card set.
    required property string cardId
    property Component content: null
    property Item area: null
    property real baseScale: 1
    property real defaultX: 1
    property real defaultY: 1
    property real defaultScale: 1
    property bool defaultOn: true
    property bool interactive: true

    // Own state.
    property real fx: defaultX
    property real fy: defaultY
    property real userScale: defaultScale
    property bool on: defaultOn
    property bool viewersOnly: false
    property bool writing: false

    readonly property Item body: loader.item
    readonly property real s: baseScale * userScale
    readonly property real margin: Math.round(16 * baseScale)
    readonly property real rangeX: Math.max(0, (area ? area.width : 0) - width - 2 * margin)
    readonly property real rangeY: Math.max(0, (area ? area.height : 0) - height - 2 * margin)
    readonly property bool shown: app.overlayEnabled && on && !(interactive && viewersOnly)
    // Shown and actually on screen: the card's item and everything above it
    // visible, in a window that is shown. A copy of the set in a hidden
    // window (the capture scenes while nothing captures from them, the
    // Output window or the settings window while closed) keeps its content
    // inactive, so it runs no timers, animations or data sources.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    // The screen's ratio; writable so that the grid can be worked out for
    // other screens than the one the frame stands on.
    property real dpr: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    // The smallest step of logical pixels that is also a whole number of
    // physical pixels (1.5 -> 2, 1.25 -> 4); 1 when no step up to 8 fits.
    readonly property int grid: {
        for (let n = 1; n <= 8; ++n) {
            const v = n * dpr
            if (Math.abs(v - Math.round(v)) <= 0.01)
                return n
        }
        return 1
    }
    readonly property real shapeRadius: {
        if (body && ("frameRadius" in body))
            return body.frameRadius
        if (body && ("radius" in body))
            return body.radius
        return Theme.radiusCard
    }
    // A card whose content has no size (the Link cards while the Link is off)
    // is shown but has nothing to hover, drag or resize.
    readonly property bool hasSize: width > 0 && height > 0

    // A content that redraws on steps of its own says so (its `ownWindow`);
    // on the game it is drawn in a window of its own over the frame while
    // the card set allows it (not while the layout or the crop is edited,
    // when everything is drawn in the overlay window again).
    readonly property bool wantsOwnWindow: interactive && body !== null && ("ownWindow" in body)
                                           && body.ownWindow === true
    readonly property bool inOwnWindow: wantsOwnWindow && area !== null && area.ownWindows === true
                                        && cardWindow.item !== null
    // Where the content stands: in the frame, or in its window.
    readonly property Item bodyHolder: inOwnWindow ? cardWindow.item.holder : loader
    onBodyHolderChanged: placeBody()

    function placeBody() {
        if (body && body.parent !== bodyHolder)
            body.parent = bodyHolder
    }

    visible: shown
    width: body ? px(body.implicitWidth * s) : 0
    height: body ? px(body.implicitHeight * s) : 0
    x: px(margin + fx * rangeX)
    y: px(margin + fy * rangeY)

    function boolOf(v) {
        return v === true || v === "true"
    }

    // A stored number, or the fallback when it does not read as a finite one
    // (a settings file edited by hand).
    function numberOf(suffix, fallback) {
        const v = Number(app.overlayValue(cardId + suffix, fallback))
        return isFinite(v) ? v : fallback
    }

    function clamp(v, lo, hi) {
        return Math.min(Math.max(v, lo), hi)
    }

    function load() {
        fx = numberOf("_x", defaultX)
        fy = numberOf("_y", defaultY)
        userScale = clamp(numberOf("_scale", defaultScale), 0.4, 3)
        viewersOnly = boolOf(app.overlayValue(cardId + "_viewers", false))
    }

    function readOn() {
        on = boolOf(app.overlayValue(cardId + "_on", defaultOn))
    }

    function setOn(value) {
        on = value
        write("_on", value)
    }

    function write(suffix, value) {
        writing = true
        app.setOverlayValue(cardId + suffix, value)
        writing = false
    }

    function report() {
        if (!interactive)
            return
        const name = "card:" + cardId
        if (shown)
            app.setInputRect(name, (area ? area.x : 0) + x, (area ? area.y : 0) + y, width, height)
        else
            app.setInputRect(name, 0, 0, 0, 0)
    }

    function px(v) {
        return Math.round(v / grid) * grid
    }

    function snap(v) {
        const c = clamp(v, 0, 1)
        return c < 0.02 ? 0 : (c > 0.98 ? 1 : c)
    }

    // On an axis without free range the stored fraction stays: a card let go
    // on a small game keeps its side on a larger one.
    function savePosition() {
        if (rangeX > 0)
            fx = snap((x - margin) / rangeX)
        if (rangeY > 0)
            fy = snap((y - margin) / rangeY)
        write("_x", fx)
        write("_y", fy)
        x = Qt.binding(function () { return root.px(root.margin + root.fx * root.rangeX) })
        y = Qt.binding(function () { return root.px(root.margin + root.fy * root.rangeY) })
    }

    Component.onCompleted: {
        load()
        readOn()
        report()
        switchRead = true
        makeWindowWhenShown()
    }
    onXChanged: report()
    onYChanged: report()
    onWidthChanged: report()
    onHeightChanged: report()
    onShownChanged: {
        report()
        makeWindowWhenShown()
    }

    Connections {
        target: root.area
        function onXChanged() { root.report() }
        function onYChanged() { root.report() }
    }

    Connections {
        target: app
        function onOverlayLayoutReset() { root.load() }
        function onOverlayValueChanged(key) {
            if (root.writing || !key.startsWith(root.cardId + "_"))
                return
            root.load()
            root.readOn()
        }
    }

    MouseArea {
        id: dragArea
        property point pressArea
        property point pressCard
        property bool moved: false

        anchors.fill: parent
        z: -1
        hoverEnabled: true
        cursorShape: Qt.SizeAllCursor
        enabled: root.interactive && root.hasSize && (app.editingOverlay || !app.clickThrough)

        // The drag is worked out from the press point in the area, which does
        // not move with the card, so the first step of the pointer counts.
        onPressed: function (mouse) {
            pressArea = mapToItem(root.area, mouse.x, mouse.y)
            pressCard = Qt.point(root.x, root.y)
            moved = false
        }
        onPositionChanged: function (mouse) {
            if (!pressed)
                return
            const p = mapToItem(root.area, mouse.x, mouse.y)
            root.x = root.px(root.clamp(pressCard.x + p.x - pressArea.x, root.margin, root.margin + root.rangeX))
            root.y = root.px(root.clamp(pressCard.y + p.y - pressArea.y, root.margin, root.margin + root.rangeY))
            moved = true
        }
        onReleased: {
            if (moved)
                root.savePosition()
            moved = false
        }
        onDoubleClicked: app.editingOverlay = true
    }

    Loader {
        id: loader
        sourceComponent: root.content
        transform: Scale {
            origin.x: 0
            origin.y: 0
            xScale: root.body && root.body.implicitWidth > 0 ? root.width / root.body.implicitWidth : root.s
            yScale: root.body && root.body.implicitHeight > 0 ? root.height / root.body.implicitHeight : root.s
        }
        onLoaded: {
            if ("active" in item)
                item.active = Qt.binding(function () { return root.onScreen })
            root.placeBody()
        }
    }

    // The card's own window, made the first time the card is shown with such
    // a content and kept from then on (the content may stand in it).
    property bool windowMade: false
    // (Not before the stored switch is read: until then the card reads as on.)
    property bool switchRead: false
    function makeWindowWhenShown() {
        if (switchRead && shown && wantsOwnWindow)
            windowMade = true
    }
    onWantsOwnWindowChanged: makeWindowWhenShown()
    Loader {
        id: cardWindow
        objectName: "cardWindowLoader"
        active: root.windowMade
        sourceComponent: Component {
            CardWindow {
                frame: root
            }
        }
    }

    Rectangle {
        id: highlight
        objectName: "highlight"
        anchors.fill: parent
        anchors.margins: -2
        radius: root.shapeRadius * root.s + 2
        color: app.editingOverlay ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08) : "transparent"
        border.color: Theme.accent
        border.width: app.editingOverlay || dragArea.containsMouse || dragArea.pressed || handleArea.pressed ? 2 : 0
        visible: root.interactive && root.hasSize
    }

    Rectangle {
        id: handle
        objectName: "resizeHandle"
        width: 22
        height: 22
        radius: 11
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: -6
        color: Theme.accent
        border.color: "white"
        border.width: 2
        visible: root.interactive && app.editingOverlay && root.hasSize

        MouseArea {
            id: handleArea
            property real startScale: 1
            property real startWidth: 0
            property real startX: 0

            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.SizeFDiagCursor

            onPressed: function (mouse) {
                startScale = root.userScale
                startWidth = root.width
                startX = mapToItem(root.area, mouse.x, mouse.y).x
            }
            onPositionChanged: function (mouse) {
                if (!pressed || startWidth <= 0)
                    return
                const dx = mapToItem(root.area, mouse.x, mouse.y).x - startX
                root.userScale = root.clamp(startScale * (startWidth + dx) / startWidth, 0.4, 3)
            }
            onReleased: {
                if (startWidth <= 0)
                    return
                root.write("_scale", root.userScale)
                root.savePosition()
                startWidth = 0
            }
        }
    }
}
