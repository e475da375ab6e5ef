// The window in which the user chooses what to attach to: a desktop window
// (narrowed to games when asked, searchable), the phone's screen or camera
// window, or a recent game that is started again through its launcher.
//
// Titles, program names, phone names and the search text come from outside
// the program and are always shown as plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: win

    width: 560
    height: 720
    visible: false
    title: qsTr("Attach to game")

    Material.theme: Material.Dark
    Material.accent: Theme.accent

    // The search text, set from the search field.
    property string filter: ""
    // Windows that look like games, over the whole list.
    readonly property int gameCount: {
        const list = app.windows || []
        let n = 0
        for (let i = 0; i < list.length; ++i)
            if (list[i].game)
                ++n
        return n
    }
    // "Games only" narrows the list only while some window looks like a game.
    readonly property bool gamesOnlyActive: app.pickerGamesOnly && gameCount > 0
    // The listed windows, in the window system's order (front-most first).
    readonly property var rows: {
        const list = app.windows || []
        const needle = filter.toLowerCase()
        const out = []
        for (let i = 0; i < list.length; ++i) {
            const w = list[i]
            if (gamesOnlyActive && !w.game)
                continue
            if (needle !== "" && ((w.title || "") + " " + (w.exe || "")).toLowerCase().indexOf(needle) < 0)
                continue
            out.push(w)
        }
        return out
    }
    // The game launcher (recent games); absent until the launcher exists.
    readonly property var games: app.games || null
    // The message of the last failed launch of a recent game.
    property string launchError: ""
    // The id of the window the user chose, "" for none. The list keeps it
    // current while it is listed (Refresh, the search and "Games only"
    // rebuild the rows); once it is no longer listed no row is current.
    property string chosenId: ""

    // The index of the window `id` among the rows, -1 when not listed.
    function rowIndex(id) {
        if (id === "")
            return -1
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].id === id)
                return i
        return -1
    }

    // Makes row `index` current (-1: none) and remembers its window.
    function choose(index) {
        chosenId = index >= 0 && index < rows.length ? rows[index].id : ""
        list.currentIndex = rowIndex(chosenId)
    }

    // Attaches to a window entry and closes on success; anything else leaves
    // the window as it is.
    function attachRow(row) {
        if (row === null || row === undefined)
            return
        if (app.attach(row.id))
            win.close()
    }

    function launchGame(item) {
        if (!games)
            return
        const result = games.launch(item.key)
        if (result === "" || result === "attached") {
            launchError = ""
            win.close()
            return
        }
        if (result === "already_running")
            launchError = qsTr("%1 is running but has no window yet — try again in a moment.").arg(item.title)
        else if (result === "unknown_key")
            launchError = qsTr("%1 is no longer installed.").arg(item.title)
        else
            launchError = qsTr("Couldn't start %1.").arg(item.title)
    }

    function launcherName(kind) {
        if (kind === "steam")
            return "Steam"
        if (kind === "epic")
            return "Epic Games"
        if (kind === "battlenet")
            return "Battle.net"
        return qsTr("Program")
    }

    // The age of an ISO 8601 time stamp in words; empty when it is no time.
    function ago(iso) {
        if (typeof iso !== "string" || iso === "")
            return ""
        const t = new Date(iso).getTime()
        if (isNaN(t))
            return ""
        const s = Math.max(0, (Date.now() - t) / 1000)
        if (s < 90)
            return qsTr("just now")
        if (s < 3600)
            return qsTr("%n minute(s) ago", "", Math.round(s / 60))
        if (s < 86400)
            return qsTr("%n hour(s) ago", "", Math.round(s / 3600))
        return qsTr("%n day(s) ago", "", Math.round(s / 86400))
    }

    // Fills %1, %2 ... in one pass, so that a placeholder inside an
    // inserted text is never filled again.
    function fill(template, args) {
        return template.replace(/%([1-9])/g, function (m, d) {
            const i = Number(d) - 1
            return i < args.length ? String(args[i]) : m
        })
    }

    function phoneScreenSubtitle(src) {
        if (!src)
            return ""
        if (src.state === "live")
            return src.phone + " · " + fill(qsTr("game on the phone · %1 · %2 fps"), [src.quality, src.fps])
        if (src.state === "waiting")
            return src.phone + " · " + qsTr("waiting for the phone")
        return src.phone + " · " + qsTr("not sharing")
    }

    function phoneCameraSubtitle(src) {
        if (!src)
            return ""
        if (src.state === "live")
            return src.phone + " · " + fill(qsTr("%1 camera · %2"),
                                            [src.facing === "front" ? qsTr("front") : qsTr("back"), src.quality])
        if (src.state === "waiting")
            return src.phone + " · " + qsTr("waiting for the phone")
        return src.phone + " · " + qsTr("not sending")
    }

    function recentDetail(item) {
        const age = ago(item.last)
        return launcherName(item.launcher) + " · " + (item.exe || "") + (age !== "" ? " · " + age : "")
    }

    // Every showing starts afresh; hiding runs nothing. The window delivers
    // this signal queued, so the state comes from its argument, not from
    // `visible` at delivery time.
    onVisibleChanged: function (shown) {
        if (!shown)
            return
        app.hideWindowFromCapture(win)
        app.refreshWindows()
        if (games)
            games.refresh()
        launchError = ""
        search.text = ""
        win.choose(-1)
        search.forceActiveFocus()
    }

    // A small rounded label (badges).
    component Pill: Rectangle {
        property alias text: pillLabel.text
        property alias textColor: pillLabel.color

        implicitHeight: 18
        implicitWidth: pillLabel.implicitWidth + 12
        radius: 9

        Label {
            id: pillLabel
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1
        }
    }

    // A row that attaches one of the phone's windows.
    component PhoneRow: Rectangle {
        id: phoneRowItem

        property string title
        property string subtitle
        signal activated()

        Layout.fillWidth: true
        implicitHeight: 56
        radius: 10
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, rowMouse.containsMouse ? 0.16 : 0.08)
        border.width: 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)

        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: activated()

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 12

            Image {
                source: "res/icons/phone.svg"
                sourceSize: Qt.size(48, 48)
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                smooth: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: phoneRowItem.title
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "subtitle"
                    Layout.fillWidth: true
                    text: phoneRowItem.subtitle
                    textFormat: Text.PlainText
                    opacity: 0.7
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            Pill {
                color: Theme.accent
                text: "PHONE"
                textColor: Theme.accentText
            }
        }

        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: phoneRowItem.activated()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        PhoneRow {
            id: screenRow
            objectName: "screenRow"
            visible: !!app.phoneScreen && app.phoneScreen.everStarted
            title: qsTr("Phone screen")
            subtitle: win.phoneScreenSubtitle(app.phoneScreen)
            onActivated: {
                if (app.attachPhoneScreen())
                    win.close()
            }
        }

        PhoneRow {
            id: phoneRow
            objectName: "phoneRow"
            visible: !!app.phoneCam && app.phoneCam.everStarted
            title: qsTr("Phone camera")
            subtitle: win.phoneCameraSubtitle(app.phoneCam)
            onActivated: {
                if (app.attachPhoneCamera())
                    win.close()
            }
        }

        ColumnLayout {
            id: recentSection
            objectName: "recentSection"
            Layout.fillWidth: true
            spacing: 6
            visible: !!win.games && !!win.games.recent && win.games.recent.length > 0

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Recent games")
                    font.pixelSize: 13
                    font.bold: true
                    font.letterSpacing: 0.6
                    color: Theme.textMuted
                }
                Label {
                    id: startingLabel
                    objectName: "startingLabel"
                    visible: !!win.games && win.games.launchingKey !== ""
                    text: win.games ? qsTr("Starting %1…").arg(win.games.launchingTitle) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.accentSoft
                    Accessible.name: text
                }
            }

            ListView {
                id: recentList
                objectName: "recentList"

                // Exactly the entries' height up to three entries and a sliver.
                readonly property real fullHeight: count > 0 ? count * 52 + (count - 1) * spacing : 0
                readonly property bool scrolls: fullHeight > height

                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(fullHeight, 166)
                clip: true
                spacing: 2
                interactive: scrolls
                boundsBehavior: Flickable.StopAtBounds
                model: win.games ? win.games.recent : []
                ScrollBar.vertical: ScrollBar {
                    policy: recentList.scrolls ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }

                delegate: Rectangle {
                    id: recentEntry
                    required property var modelData
                    readonly property bool running: !!modelData.running

                    width: ListView.view.width
                    height: 52
                    radius: 10
                    color: Theme.surfaceRaised

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 4
                        spacing: 10

                        Image {
                            source: "image://appicon/path/" + encodeURIComponent(recentEntry.modelData.path || "")
                            sourceSize: Qt.size(64, 64)
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            smooth: true
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Label {
                                    Layout.fillWidth: true
                                    text: recentEntry.modelData.title || ""
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    elide: Text.ElideRight
                                }
                                Pill {
                                    objectName: "runningBadge"
                                    visible: recentEntry.running
                                    color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.18)
                                    border.width: 1
                                    border.color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.5)
                                    text: qsTr("RUNNING")
                                    textColor: Theme.success
                                }
                            }
                            Label {
                                objectName: "detail"
                                Layout.fillWidth: true
                                text: win.recentDetail(recentEntry.modelData)
                                textFormat: Text.PlainText
                                opacity: 0.6
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                        Button {
                            objectName: "launchButton"
                            text: recentEntry.running ? qsTr("Attach") : qsTr("Launch")
                            highlighted: !recentEntry.running
                            enabled: !win.games || win.games.launchingKey !== recentEntry.modelData.key
                            Accessible.name: (recentEntry.running ? "Attach " : "Launch ") + (recentEntry.modelData.title || "")
                            onClicked: win.launchGame(recentEntry.modelData)
                        }
                        ToolButton {
                            objectName: "removeButton"
                            text: "\u2715"
                            font.pixelSize: 14
                            opacity: 0.7
                            Accessible.name: "Remove " + (recentEntry.modelData.title || "") + " from recent games"
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("Remove from recent games")
                            onClicked: {
                                if (win.games)
                                    win.games.remove(recentEntry.modelData.key)
                            }
                        }
                    }
                }
            }

            Label {
                id: launchErrorLabel
                objectName: "launchErrorLabel"
                Layout.fillWidth: true
                visible: win.launchError !== ""
                text: win.launchError
                textFormat: Text.PlainText
                color: Theme.danger
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                Accessible.name: "Launch error: " + text
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 4
                implicitHeight: 1
                color: Theme.border
            }
        }

        Label {
            id: hintLabel
            objectName: "hintLabel"
            Layout.fillWidth: true
            text: qsTr("Pick the game window. Start the game first if it isn't listed.")
            wrapMode: Text.WordWrap
            opacity: 0.7
        }

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: search
                objectName: "search"
                Layout.fillWidth: true
                placeholderText: qsTr("Search by title or program")
                onTextChanged: win.filter = text
                Keys.onDownPressed: {
                    list.forceActiveFocus()
                    // With no row there is nothing to make current (the
                    // list would keep the index and enable "Attach").
                    if (win.rows.length > 0)
                        win.choose(0)
                }
                Keys.onReturnPressed: win.attachRow(win.rows.length === 1 ? win.rows[0] : null)
            }
            Button {
                id: refreshButton
                objectName: "refreshButton"
                text: qsTr("Refresh")
                flat: true
                onClicked: app.refreshWindows()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Switch {
                id: gamesOnlySwitch
                objectName: "gamesOnlySwitch"
                text: qsTr("Games only")
                checked: app.pickerGamesOnly
                Accessible.name: "Games only"
                onToggled: app.pickerGamesOnly = checked
            }
            Label {
                id: statusLabel
                objectName: "statusLabel"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                opacity: 0.6
                font.pixelSize: 12
                text: {
                    if (!app.pickerGamesOnly)
                        return qsTr("Showing every window.")
                    if (win.gameCount === 0)
                        return qsTr("No game detected — showing every window. Games launched as administrator can't be inspected.")
                    const total = (app.windows || []).length
                    return qsTr("%n game(s) · %1 other window(s) hidden", "", win.gameCount).arg(total - win.gameCount)
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "list"
                anchors.fill: parent
                model: win.rows
                clip: true
                keyNavigationEnabled: true
                currentIndex: -1
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Keys.onReturnPressed: win.attachRow(win.rows[currentIndex])
                // The list's own key navigation, with the chosen window
                // remembered.
                Keys.onUpPressed: win.choose(currentIndex > 0 ? currentIndex - 1 : currentIndex)
                Keys.onDownPressed: win.choose(currentIndex < count - 1 ? currentIndex + 1 : currentIndex)
                // A new model makes its first row current; the chosen window
                // is current instead, or none when it is gone.
                onModelChanged: win.choose(win.rowIndex(win.chosenId))

                delegate: ItemDelegate {
                    id: rowItem
                    required property var modelData
                    required property int index

                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    onClicked: win.choose(index)
                    onDoubleClicked: win.attachRow(modelData)

                    contentItem: RowLayout {
                        spacing: 12
                        Image {
                            source: rowItem.modelData.pid ? "image://appicon/pid/" + rowItem.modelData.pid : ""
                            sourceSize: Qt.size(64, 64)
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            smooth: true
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Label {
                                    objectName: "title"
                                    Layout.fillWidth: true
                                    text: rowItem.modelData.title || ""
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    elide: Text.ElideRight
                                }
                                Pill {
                                    objectName: "gameBadge"
                                    visible: !!rowItem.modelData.game
                                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                                    border.width: 1
                                    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                                    text: rowItem.modelData.hint ? "GAME · " + rowItem.modelData.hint : "GAME"
                                    textColor: Theme.accentSoft
                                }
                            }
                            Label {
                                objectName: "program"
                                Layout.fillWidth: true
                                text: rowItem.modelData.exe
                                      ? rowItem.modelData.exe
                                      : qsTr("(unknown program — may be running as administrator)")
                                textFormat: Text.PlainText
                                opacity: 0.6
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            Label {
                id: emptyLabel
                objectName: "emptyLabel"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width)
                visible: list.count === 0
                opacity: 0.6
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: win.filter === "" ? qsTr("No windows found") : qsTr("Nothing matches \"%1\"").arg(win.filter)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "cancelButton"
                text: qsTr("Cancel")
                flat: true
                onClicked: win.close()
            }
            Button {
                id: attachButton
                objectName: "attachButton"
                text: qsTr("Attach")
                highlighted: true
                enabled: list.currentIndex >= 0
                onClicked: win.attachRow(win.rows[list.currentIndex])
            }
        }
    }
}
