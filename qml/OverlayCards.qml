// The overlay card set: thirteen card frames and the column of floating
// reactions, placed on the game area (or the crop area). It exists on the
// game (the only interactive copy) and display-only in the Output window,
// the capture scene and the settings preview; every copy follows the overlay
// values by itself, so all of them show the same layout.
import QtQuick
import QtQml

Item {
    id: root

    property real baseScale: 1
    property bool interactive: true
    // On the game: whether the cards whose contents redraw on steps of
    // their own are drawn in windows of their own (each frame reads it).
    property bool ownWindows: false
    property Item camMirrorFrom: null
    property Item gameArea: root

    // The contents, by card id, and the reactions column under "reactions".
    // A card without an entry has no content: its frame stays size 0 and it
    // has no row in the menu.
    property var contents: cardTable

    // The product's contents.
    readonly property var cardTable: ({
        logo: logoContent,
        cam: camContent,
        clock: clockContent,
        chat: chatContent,
        pad: padContent,
        stats: statsContent,
        mic: micContent,
        sound: soundContent,
        keys: keysContent,
        aim: aimContent,
        zoom: zoomContent,
        link: linkContent,
        net: netContent,
        reactions: reactionsContent,
    })
    Component { id: logoContent; LogoCard {} }
    Component { id: camContent; CamCard {} }
    Component { id: clockContent; ClockCard {} }
    Component { id: chatContent; ChatCard {} }
    Component { id: padContent; ControllerCard {} }
    Component { id: statsContent; StatsCard {} }
    Component { id: micContent; MicCard {} }
    Component { id: soundContent; SoundRadarCard {} }
    Component { id: keysContent; KeysCard {} }
    Component { id: aimContent; AimCard {} }
    Component { id: zoomContent; ZoomCard {} }
    Component { id: linkContent; LinkCard {} }
    Component { id: netContent; NetCard {} }
    Component { id: reactionsContent; HeartsOverlay {} }

    readonly property Item camView: camFrame.body && ("view" in camFrame.body) ? camFrame.body.view : null

    // The menu of the cards that have a content, in menu order.
    readonly property var cardList: {
        const rows = [
            [logoFrame, "res/korvel.svg", qsTr("Logo")],
            [camFrame, "res/icons/cam.svg", qsTr("Facecam")],
            [clockFrame, "res/icons/clock.svg", qsTr("Clock")],
            [chatFrame, "res/icons/chat.svg", qsTr("Chat")],
            [micFrame, "res/icons/spectrum.svg", qsTr("Mic spectrum")],
            [padFrame, "res/icons/gamepad.svg", qsTr("Controller")],
            [statsFrame, "res/icons/stats.svg", qsTr("PC stats")],
            [soundFrame, "res/icons/radar.svg", qsTr("Sound direction")],
            [linkFrame, "res/icons/link.svg", qsTr("Friends (Link)")],
            [netFrame, "res/icons/bitrate.svg", qsTr("Link connection")],
            [keysFrame, "res/icons/keys.svg", qsTr("Keys")],
            [aimFrame, "res/icons/aim.svg", qsTr("Aim (spray)")],
            [zoomFrame, "res/icons/zoom.svg", qsTr("Zoom (scope)")],
        ]
        return rows.filter(function (r) { return r[0].content !== null })
                   .map(function (r) { return { card: r[0], icon: Qt.resolvedUrl(r[1]), name: r[2] } })
    }

    function contentOf(id) {
        return root.contents[id] || null
    }

    OverlayCard {
        id: logoFrame
        cardId: "logo"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
    }
    OverlayCard {
        id: clockFrame
        cardId: "clock"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 1; defaultY: 0; defaultScale: 0.8
    }
    OverlayCard {
        id: chatFrame
        cardId: "chat"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0; defaultY: 0.35; defaultScale: 0.75; defaultOn: false
    }
    OverlayCard {
        id: micFrame
        cardId: "mic"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0; defaultY: 1; defaultScale: 0.8
    }
    OverlayCard {
        id: padFrame
        cardId: "pad"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0.5; defaultY: 1; defaultScale: 0.9; defaultOn: false
    }
    OverlayCard {
        id: statsFrame
        cardId: "stats"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 1; defaultY: 0.22; defaultScale: 0.9; defaultOn: false
    }
    OverlayCard {
        id: soundFrame
        cardId: "sound"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0; defaultY: 0.45; defaultScale: 0.9; defaultOn: false
    }
    OverlayCard {
        id: linkFrame
        cardId: "link"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0.5; defaultY: 0; defaultScale: 0.85
    }
    OverlayCard {
        id: netFrame
        cardId: "net"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 1; defaultY: 0.72; defaultScale: 0.85; defaultOn: false
    }
    OverlayCard {
        id: keysFrame
        cardId: "keys"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 1; defaultY: 0.5; defaultScale: 0.8; defaultOn: false
    }
    OverlayCard {
        id: aimFrame
        cardId: "aim"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0; defaultY: 0.72; defaultScale: 0.75; defaultOn: false
    }
    OverlayCard {
        id: zoomFrame
        cardId: "zoom"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0; defaultY: 0.8; defaultScale: 0.9; defaultOn: false
        onBodyChanged: root.bindArguments()
    }

    // The reactions that friends send float above every card. On the game
    // they are not part of the set: a column there would take the clicks of
    // a corner of the game while reactions float, so they stand in a
    // click-through window of their own at the same place (ReactionsWindow);
    // the set shows them only in the copies that draw the shared picture.
    Loader {
        id: reactions
        objectName: "reactions"
        active: !root.interactive
        sourceComponent: root.contentOf("reactions")
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 8
        anchors.bottomMargin: 96
        height: Math.min(420, root.height / 2)
        z: 50
    }

    OverlayCard {
        id: camFrame
        cardId: "cam"
        content: root.contentOf(cardId)
        area: root; baseScale: root.baseScale; interactive: root.interactive
        defaultX: 0; defaultY: 0; defaultScale: 0.9; defaultOn: false
        onBodyChanged: root.bindArguments()
    }

    // What the zoom, facecam and Link contents get from the set.
    function bindArguments() {
        const zoom = zoomFrame.body
        if (zoom && ("area" in zoom))
            zoom.area = Qt.binding(function () { return root.gameArea })
        if (zoom && ("displayScale" in zoom))
            zoom.displayScale = Qt.binding(function () { return zoomFrame.s })
        const cam = camFrame.body
        if (cam && ("mirrorFrom" in cam))
            cam.mirrorFrom = Qt.binding(function () { return root.camMirrorFrom })
        readMini()
    }

    Component.onCompleted: bindArguments()

    // The Link card's collapsed state is the overlay value "link_mini", so
    // that a card collapsed on the game is collapsed in every copy. The
    // content asks to toggle; every copy, the writing one included, takes
    // the new state from the store.
    function readMini() {
        const body = linkFrame.body
        if (body && ("mini" in body))
            body.mini = linkFrame.boolOf(app.overlayValue("link_mini", false))
    }

    Connections {
        target: linkFrame
        function onBodyChanged() { root.bindArguments() }
    }
    Connections {
        target: linkFrame.body
        ignoreUnknownSignals: true
        function onToggleMini() { linkFrame.write("_mini", !linkFrame.body.mini) }
        function onMiniChanged() {
            console.info("link card: " + (linkFrame.body.mini ? "mini" : "full")
                         + " (" + (root.interactive ? "screen" : "mirror") + ")")
        }
    }
    Connections {
        target: app
        function onOverlayValueChanged(key) {
            if (key === "link_mini")
                root.readMini()
        }
    }
}
