// The settings window: a left rail (brand, attached game, page menu,
// recording) and a content column (page header over a stack that shows one
// page at a time). The root document creates it once, hidden; closing it only
// hides it. A page is made the first time it is shown and from then on stays
// alive with its state for the whole run.
//
// Pages reach the window through its id `win` (each page document gets the
// window as its property `win`): `page`, `pageLive(i)`, `showPageKey(k)`,
// `mmss(s)`, `linkStateText()`, the overlay-card lookups and `inviteShown`.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Qt.labs.settings

ApplicationWindow {
    id: win

    visible: false
    title: qsTr("KORVEL %1").arg(app.version)
    color: Theme.bg
    minimumWidth: 860
    minimumHeight: 560
    width: 1040
    height: 720

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.background: Theme.surface

    // Index in `pages` of the page shown. Written only in this document.
    property int page: 0
    // Set by the root document from the overlay window once it exists.
    property var overlayCards: []
    property var overlayWindow: null
    // The Friends page shows the invitation only while this is true; it is
    // never reset.
    property bool inviteShown: false

    // A page's index never changes: new pages go at the end, and take their
    // place in the menu through `navOrder`.
    readonly property var pages: [
        { icon: "res/icons/layers.svg", name: qsTr("Overlays"), sub: qsTr("Cards on your game and how they behave") },
        { icon: "res/icons/record.svg", name: qsTr("Share & record"), sub: qsTr("Discord/OBS sharing window, recordings and screenshots") },
        { icon: "res/icons/mic.svg", name: qsTr("Audio"), sub: qsTr("Microphone, or sound from an app, and its volume") },
        { icon: "res/icons/cam.svg", name: qsTr("Facecam"), sub: qsTr("Camera, or a picture / GIF / WebP") },
        { icon: "res/icons/gamepad.svg", name: qsTr("Controller"), sub: qsTr("Controller card: live preview, 3D or flat") },
        { icon: "res/icons/link.svg", name: qsTr("Friends"), sub: qsTr("KORVEL Link: friends watch, chat and play from a browser") },
        { icon: "res/icons/chat.svg", name: qsTr("Live chat"), sub: qsTr("Show YouTube or Twitch chat on your game") },
        { icon: "res/icons/palette.svg", name: qsTr("Appearance"), sub: qsTr("The colour of KORVEL: cards, status bar and this window") },
        { key: "phone", icon: "res/icons/phone.svg", name: qsTr("Phone"), sub: qsTr("KORVEL Deck: record, take screenshots and switch cards from your phone") },
        { key: "golive", icon: "res/icons/bitrate.svg", name: qsTr("Go Live"), sub: qsTr("Stream to YouTube, Twitch, Kick, Facebook or any RTMP server — several at once") },
        { key: "about", icon: "res/icons/settings.svg", name: qsTr("About"), sub: qsTr("Version, website, diagnostics, Discord presence, credits and privacy") },
        { key: "gallery", icon: "res/icons/gallery.svg", name: qsTr("Gallery"), sub: qsTr("Clips, Instant Replays, vertical videos and screenshots KORVEL saved") },
        { key: "studio", icon: "res/icons/studio.svg", name: qsTr("Studio"), sub: qsTr("Trim, captions, pictures, music, voiceover and your camera, then export a new video") },
        { key: "accounts", icon: "res/icons/accounts.svg", name: qsTr("Connected accounts"), sub: qsTr("Sign in to YouTube once: Go Live sets itself up, chat needs no API key, clips upload from Gallery") },
        { key: "presets", icon: "res/icons/presets.svg", name: qsTr("Game presets"), sub: qsTr("Cards, crop and recording options saved per game, with a picture of each") },
    ]
    readonly property var navOrder: [0, 1, 14, 2, 3, 4, 5, 13, 9, 6, 11, 12, 8, 7, 10]
    readonly property var navGroups: ({
        0: qsTr("Overlays & capture"),
        13: qsTr("Streaming"),
        11: qsTr("Clips"),
        8: qsTr("App"),
    })

    // The accent presets of the Appearance page, the program's own colour
    // first (the default accent). Colours as the controller stores them.
    readonly property var accentPresets: [
        { color: "#e954b5", name: qsTr("KORVEL pink") },
        { color: "#9b5cff", name: qsTr("Purple") },
        { color: "#3d8bff", name: qsTr("Blue") },
        { color: "#18b8d9", name: qsTr("Cyan") },
        { color: "#2fcf7a", name: qsTr("Green") },
        { color: "#f5b324", name: qsTr("Amber") },
        { color: "#ff7a3d", name: qsTr("Orange") },
        { color: "#ff4d5e", name: qsTr("Red") },
    ]

    // The studio host (slot 12) folds the rail while it edits a clip; the
    // slot tells whether its page, once made, edits.
    readonly property Item studioHost: stack.children.length > 12 ? stack.children[12] : null
    readonly property bool navFolded: page === 12 && studioHost !== null && studioHost.editing === true

    // The overlay's cards by id.
    readonly property var gameCamCard: cardById("cam")
    readonly property var gamePadCard: cardById("pad")
    readonly property var soundCard: cardById("sound")
    readonly property bool camOnGame: gameCamCard !== null && gameCamCard.shown === true && !!gameCamCard.body

    function cardById(id) {
        const list = overlayCards || []
        for (let i = 0; i < list.length; ++i) {
            const c = list[i] ? list[i].card : null
            if (c && c.cardId === id)
                return c
        }
        return null
    }

    // Whole seconds as minutes and two-digit seconds (no hour field).
    function mmss(s) {
        const sec = Math.max(0, Math.floor(s))
        const rest = sec % 60
        return Math.floor(sec / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    function linkStateText() {
        const link = app.link
        if (!link || !link.active)
            return qsTr("Off")
        if (link.state === "connecting")
            return qsTr("Connecting…")
        if (link.state === "error")
            return qsTr("Error")
        if (link.friendCount > 0)
            return qsTr("%1 friend(s) connected").arg(link.friendCount)
        return qsTr("Waiting for friends")
    }

    // Pages bind their previews, cameras, players and timers to this, so
    // nothing of a page runs while another is shown or the window is
    // minimised or closed.
    function pageLive(i) {
        return win.visible && win.visibility !== Window.Minimized && win.page === i
    }

    function showPageKey(k) {
        for (let i = 0; i < pages.length; ++i) {
            if (pages[i].key !== undefined && pages[i].key === k) {
                page = i
                return
            }
        }
    }

    Connections {
        target: app
        function onConfigPageRequested(p) {
            // An index past the stack would show no page and select no row.
            if (p < 0 || p >= win.pages.length) {
                console.warn("config window: no page " + p + ", staying on " + win.page)
                return
            }
            win.page = p
        }
        function onConfigPageKeyRequested(k) { win.showPageKey(k) }
    }

    // Delivered queued: the argument tells the state, not `visible` now.
    onVisibleChanged: function (shown) {
        if (shown)
            app.hideWindowFromCapture(win)
    }
    onPageChanged: menu.reveal()

    // Remembered geometry in the group "ui", in logical pixels: config_w,
    // config_h, config_x and config_y. Only the window writes them, so they
    // are read once, at creation. The keys are read and written through the
    // store directly: settings properties would write their defaults on the
    // first run, and a position that was never stored must stay absent.
    Settings {
        id: geom
        category: "ui"
    }

    function storedInt(key, fallback) {
        const v = Number(geom.value(key, fallback))
        return isFinite(v) ? Math.round(v) : fallback
    }

    // The stored size, at least the minimum. The stored position is taken
    // only when a screen still holds the point 120 right of and 40 below it;
    // otherwise the window system places the window.
    Component.onCompleted: {
        width = Math.max(860, storedInt("config_w", 1040))
        height = Math.max(560, storedInt("config_h", 720))
        const sx = storedInt("config_x", -100000)
        const sy = storedInt("config_y", -100000)
        if (sx === -100000)
            return
        const px = sx + 120
        const py = sy + 40
        const screens = Qt.application.screens
        for (let i = 0; i < screens.length; ++i) {
            const s = screens[i]
            if (s.virtualX <= px && px <= s.virtualX + s.width && s.virtualY <= py && py <= s.virtualY + s.height) {
                x = sx
                y = sy
                return
            }
        }
    }

    // One write per burst of moves and resizes, and only of a plain window.
    Timer {
        id: geomSave
        objectName: "geometrySave"
        interval: 500
        onTriggered: {
            if (!win.visible || win.visibility !== Window.Windowed)
                return
            const w = win.width, h = win.height, x = win.x, y = win.y
            // The four keys together, also those whose value did not change.
            geom.setValue("config_w", w)
            geom.setValue("config_h", h)
            geom.setValue("config_x", x)
            geom.setValue("config_y", y)
            console.log("config window: remembered " + w + "x" + h + " at " + x + "," + y)
        }
    }
    onWidthChanged: geomSave.restart()
    onHeightChanged: geomSave.restart()
    onXChanged: geomSave.restart()
    onYChanged: geomSave.restart()

    // The window for the pages made in the slots: inside a slot's component
    // a page's own property `win` hides the window's id.
    QtObject {
        id: pageHost
        readonly property ApplicationWindow window: win
    }

    // A slot of the page stack. Its page is made the first time the page is
    // current, at once (the page's live work starts with it), and kept from
    // then on: leaving the page hides it, as before. A slot that is not
    // `wanted` holds no page.
    component PageSlot: Loader {
        required property int slot
        property bool wanted: true
        readonly property bool current: win.page === slot
        // Latched here rather than bound: the page, once made, outlives
        // `current`.
        active: false
        function update() { active = wanted && (active || current) }
        onCurrentChanged: update()
        onWantedChanged: update()
        Component.onCompleted: update()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The left rail.
        Rectangle {
            id: rail
            objectName: "rail"
            Layout.fillHeight: true
            Layout.preferredWidth: win.navFolded ? 64 : 260
            color: Theme.surface

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: win.navFolded ? 10 : 20
                spacing: 12

                RowLayout {
                    spacing: 12

                    Image {
                        objectName: "railLogo"
                        source: "res/korvel.svg"
                        sourceSize: Qt.size(96, 96)
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                    }
                    ColumnLayout {
                        visible: !win.navFolded
                        spacing: 0

                        Label {
                            objectName: "brandName"
                            text: "KORVEL"
                            font.pixelSize: 22
                            font.weight: Font.Black
                            color: Theme.text
                        }
                        Label {
                            text: "v%1 · %2".arg(app.version).arg(app.platformName)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textMuted
                        }
                    }
                }

                RailGameCard {
                    objectName: "gameCard"
                    visible: !win.navFolded
                }

                Flickable {
                    id: menu
                    objectName: "menu"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    contentWidth: width
                    contentHeight: menuColumn.implicitHeight
                    interactive: contentHeight > height
                    ScrollBar.vertical: ScrollBar {
                        policy: menu.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                    }
                    // Also once the rows are laid out (the first showing).
                    onHeightChanged: reveal()
                    onContentHeightChanged: reveal()

                    // Scrolls just far enough to show the current page's
                    // entry (its row with its group header).
                    function reveal() {
                        const entry = entries.itemAt(win.navOrder.indexOf(win.page))
                        if (!entry || contentHeight <= height)
                            return
                        if (entry.y < contentY)
                            contentY = entry.y
                        else if (entry.y + entry.height > contentY + height)
                            contentY = entry.y + entry.height - height
                    }

                    Column {
                        id: menuColumn
                        width: menu.width
                        spacing: 2

                        Repeater {
                            id: entries
                            model: win.navOrder

                            delegate: Column {
                                id: entry
                                required property int modelData
                                required property int index
                                readonly property int pageIndex: modelData
                                readonly property var group: win.navGroups[pageIndex]
                                readonly property bool selected: win.page === pageIndex
                                width: menuColumn.width
                                spacing: 0

                                Item {
                                    objectName: "groupHeader"
                                    visible: entry.group !== undefined
                                    width: parent.width
                                    height: win.navFolded ? (entry.index === 0 ? 0 : 13) : (entry.index === 0 ? 20 : 30)
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: "Menu group " + (entry.group || "")

                                    Label {
                                        id: groupTitle
                                        objectName: "groupTitle"
                                        visible: !win.navFolded
                                        text: (entry.group || "").toUpperCase()
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.bold: true
                                        font.letterSpacing: 1.2
                                        color: Theme.accentSoft
                                        x: 14
                                        anchors.bottom: parent.bottom
                                        anchors.bottomMargin: 6
                                    }
                                    Rectangle {
                                        visible: !win.navFolded
                                        x: groupTitle.x + groupTitle.width + 10
                                        width: Math.max(0, parent.width - 12 - x)
                                        height: 1
                                        anchors.verticalCenter: groupTitle.verticalCenter
                                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                                    }
                                    Rectangle {
                                        visible: win.navFolded && entry.index > 0
                                        x: 14
                                        width: Math.max(0, parent.width - 28)
                                        height: 1
                                        anchors.verticalCenter: parent.verticalCenter
                                        color: Theme.border
                                    }
                                }

                                Rectangle {
                                    id: navRow
                                    objectName: "navRow"
                                    width: parent.width
                                    height: 34
                                    radius: 12
                                    color: entry.selected
                                           ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                                           : rowMouse.containsMouse ? Theme.surfaceHover : "transparent"
                                    Behavior on color { ColorAnimation { duration: Theme.durFast } }

                                    Accessible.role: Accessible.Button
                                    Accessible.name: win.pages[entry.pageIndex].name
                                    Accessible.onPressAction: win.page = entry.pageIndex

                                    Rectangle {
                                        objectName: "selectionBar"
                                        visible: entry.selected
                                        x: 4
                                        width: 4
                                        height: 22
                                        radius: 2
                                        anchors.verticalCenter: parent.verticalCenter
                                        color: Theme.accent
                                    }

                                    RowLayout {
                                        anchors.fill: parent
                                        anchors.leftMargin: win.navFolded ? 12 : 18
                                        anchors.rightMargin: win.navFolded ? 0 : 12
                                        spacing: 12

                                        Image {
                                            source: win.pages[entry.pageIndex].icon
                                            sourceSize: Qt.size(40, 40)
                                            Layout.preferredWidth: 20
                                            Layout.preferredHeight: 20
                                            opacity: entry.selected ? 1 : 0.75
                                        }
                                        Label {
                                            visible: !win.navFolded
                                            text: win.pages[entry.pageIndex].name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: 15
                                            font.weight: entry.selected ? Font.Bold : Font.Medium
                                            color: entry.selected ? Theme.text : Theme.textMuted
                                            Layout.fillWidth: true
                                        }
                                    }

                                    MouseArea {
                                        id: rowMouse
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: win.page = entry.pageIndex
                                    }
                                }
                            }
                        }
                    }
                }

                RecordingPill {
                    objectName: "recPill"
                    win: win
                    Layout.fillWidth: !win.navFolded
                    Layout.preferredWidth: win.navFolded ? 44 : -1
                }

                Caption {
                    objectName: "trayCaption"
                    visible: !win.navFolded
                    text: qsTr("Closing this window keeps KORVEL running in the tray.")
                    font.pixelSize: 12
                }
            }

            // The rail's right edge.
            Rectangle {
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                width: 1
                color: Theme.border
            }
        }

        // The content column.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            RowLayout {
                objectName: "pageHeader"
                visible: !win.navFolded
                Layout.fillWidth: true
                Layout.leftMargin: 36
                Layout.rightMargin: 36
                Layout.topMargin: 28
                Layout.bottomMargin: 16
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Label {
                        objectName: "pageTitle"
                        text: win.pages[win.page].name
                        textFormat: Text.PlainText
                        font.pixelSize: 30
                        font.weight: Font.Black
                        color: Theme.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Caption {
                        objectName: "pageSub"
                        text: win.pages[win.page].sub
                        font.pixelSize: 14
                    }
                }

                Button {
                    objectName: "openFolder"
                    visible: win.pages[win.page].key === "gallery" && !!app.gallery
                    text: qsTr("Open folder")
                    icon.source: "res/icons/folder.svg"
                    icon.width: 18
                    icon.height: 18
                    Layout.alignment: Qt.AlignBottom
                    Accessible.name: qsTr("Open gallery folder")
                    onClicked: app.gallery.openFolder()
                }
            }

            // The page stack: fifteen slots in index order, one per entry of
            // `pages`; `page` addresses them by index. Each page is a document
            // of its own that gets this window as its property `win`
            // (`SomePage { win: win }`), made in its slot when the page is
            // first shown. Slots 11 and 12 hold the gallery page in its
            // "gallery" and "studio" modes (`galleryPage`, `studioPage`);
            // the studio slot's `editing` folds the rail.
            //
            // The stack fills a plain holder instead of sitting in the column
            // itself: a scroll-view page's implicit width follows the width
            // the stack gives it, and fed back into the column's layouts that
            // loop left them waiting for a relayout that never came, so the
            // header stopped placing what showed later (the "Open folder"
            // button stayed at its left, over the title).
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                StackLayout {
                    id: stack
                    objectName: "pageStack"
                    anchors.fill: parent
                    currentIndex: win.page

                    PageSlot { slot: 0; sourceComponent: Component { OverlaysPage { win: pageHost.window } } }
                    PageSlot { slot: 1; sourceComponent: Component { SharePage { win: pageHost.window } } }
                    PageSlot { slot: 2; sourceComponent: Component { AudioPage { win: pageHost.window } } }
                    PageSlot { slot: 3; sourceComponent: Component { FacecamPage { win: pageHost.window } } }
                    PageSlot { slot: 4; sourceComponent: Component { ControllerPage { win: pageHost.window } } }
                    PageSlot { slot: 5; sourceComponent: Component { FriendsPage { win: pageHost.window } } }
                    PageSlot { slot: 6; sourceComponent: Component { LiveChatPage { win: pageHost.window } } }
                    PageSlot { slot: 7; sourceComponent: Component { AppearancePage { win: pageHost.window } } }
                    PageSlot { slot: 8; sourceComponent: Component { PhonePage { win: pageHost.window } } }
                    PageSlot { slot: 9; sourceComponent: Component { GoLivePage { win: pageHost.window } } }
                    PageSlot { slot: 10; sourceComponent: Component { AboutPage { win: pageHost.window } } }
                    PageSlot {
                        id: gallerySlot
                        slot: 11
                        // Until the page is made, the file it starts on: the
                        // one it would have selected had it been made with
                        // the window (the first one listed then, kept while
                        // it is still listed, as the page keeps its own).
                        property string heldSel: ""
                        function holdSel() {
                            const g = app.gallery
                            if (g && (heldSel === "" || g.indexOf(heldSel) < 0))
                                heldSel = g.firstId
                        }
                        Component.onCompleted: holdSel()
                        Connections {
                            target: gallerySlot.active ? null : app.gallery
                            ignoreUnknownSignals: true
                            function onListChanged() { gallerySlot.holdSel() }
                        }
                        sourceComponent: Component {
                            GalleryPage {
                                id: galleryPage
                                objectName: "galleryPage"
                                mode: "gallery"
                                selId: gallerySlot.heldSel
                                live: win.pageLive(11)
                                // Showing page 12 makes the studio page.
                                onOpenInStudio: (id) => {
                                    win.page = 12
                                    studioSlot.item.openClip(id)
                                }
                            }
                        }
                    }
                    PageSlot {
                        id: studioSlot
                        slot: 12
                        // What the studio host tells the rail.
                        readonly property bool editing: item !== null && item.editing === true
                        sourceComponent: Component {
                            GalleryPage {
                                id: studioPage
                                objectName: "studioPage"
                                mode: "studio"
                                live: win.pageLive(12)
                                camMirror: win.camOnGame ? win.gameCamCard.body.view : null
                            }
                        }
                    }
                    // 13 Connected accounts, while the accounts can sign in.
                    PageSlot {
                        objectName: "accountsSlot"
                        slot: 13
                        wanted: !!app.accounts && typeof app.accounts.connectYoutube === "function"
                        sourceComponent: Component { AccountsPage {} }
                        onLoaded: item.win = win
                    }
                    PageSlot { slot: 14; sourceComponent: Component { PresetsPage { win: pageHost.window } } }
                }
            }
        }
    }
}
