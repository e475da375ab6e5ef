import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Korvel

// The settings window on the controller double: the menu, the page requests,
// the window functions, folding, the pages made when first shown, the card
// lookups and the remembered geometry (in the test profile's settings store).
TestCase {
    id: testCase
    name: "ConfigWindow"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: mainComp; Main {} }
    Component { id: linkComp; QtObject { property bool active: false; property string state: "ready"; property int friendCount: 0 } }
    Component { id: studioStandIn; Item { property bool editing: false } }
    Component { id: cardComp; QtObject { property string cardId; property bool shown: true; property var body: null } }
    Component { id: itemComp; Item {} }
    Component { id: accountsComp; FakeAccounts {} }
    Component { id: galleryComp; GalleryDouble {} }
    TestShots { id: shots }

    function init() {
        app.reset()
        settingsProbe.removeGroup("ui")
    }

    function cleanup() {
        for (let i = 0; i < windows.length; ++i) {
            // Windows the test destroyed itself are gone already.
            if (windows[i] && typeof windows[i].hide === "function")
                windows[i].hide()
        }
        windows = []
        testLog.stop()
        settingsProbe.removeGroup("ui")
    }

    // Windows of this test; hidden at its end so that none of them stores
    // its geometry while it waits for its deletion.
    property var windows: []

    // `props` are set after creation, over the stored geometry.
    function makeWindow(props) {
        const w = createTemporaryObject(winComp, testCase)
        verify(w, "ConfigWindow did not load")
        windows.push(w)
        for (const key in props || {})
            w[key] = props[key]
        return w
    }

    // Shows the window and waits until its menu is laid out.
    function showLaidOut(w) {
        w.show()
        tryCompare(w, "visible", true)
        const list = entries(w)
        tryVerify(function () { return list[14].y > 0 })
    }

    function child(w, name) {
        const item = objectTree.child(w.contentItem, name)
        verify(item, "no " + name)
        return item
    }

    // The menu's entries (one per position) in menu order.
    function entries(w) {
        const column = child(w, "menu").contentItem.children[0]
        const out = []
        for (let i = 0; i < column.children.length; ++i)
            if (column.children[i].pageIndex !== undefined)
                out.push(column.children[i])
        return out
    }

    // The timer that stores the geometry 500 ms after the last move or
    // resize, and a count of its runs: a write it did not make when it ran
    // is not made (until the window moves or changes size again).
    Component { id: spyComp; SignalSpy { signalName: "triggered" } }
    function geometrySave(w) {
        const timer = objectTree.child(w.contentItem, "geometrySave")
        verify(timer, "no geometrySave")
        return timer
    }
    function saveRuns(w) {
        return createTemporaryObject(spyComp, testCase, { target: geometrySave(w) })
    }
    // Waits until the timer ran after the `count` runs of `runs` and runs no
    // more: every change so far has had its turn to be stored.
    function saveRanPast(w, runs, count) {
        const timer = geometrySave(w)
        tryVerify(function () { return runs.count > count && !timer.running }, 5000,
                  "the geometry timer did not run past " + count + " runs")
    }
    // Waits until no write is pending.
    function saveIdle(w) {
        const timer = geometrySave(w)
        tryVerify(function () { return !timer.running }, 5000, "the geometry timer still runs")
    }

    function configKeys() {
        return settingsProbe.keys("ui").filter(function (k) { return k.startsWith("config_") }).sort()
    }

    function test_menuRowsAndGroups() {
        const w = makeWindow()
        const list = entries(w)
        compare(list.length, 15)
        compare(list.map(function (e) { return e.pageIndex }), [0, 1, 14, 2, 3, 4, 5, 13, 9, 6, 11, 12, 8, 7, 10])
        const headed = {}
        for (let i = 0; i < list.length; ++i) {
            const header = list[i].children[0]
            if (header.visible)
                headed[i] = objectTree.child(header, "groupTitle").text
        }
        compare(headed, { 0: "OVERLAYS & CAPTURE", 7: "STREAMING", 10: "CLIPS", 12: "APP" })
        compare(list[0].children[0].height, 20)
        compare(list[7].children[0].height, 30)
        compare(list[7].children[0].Accessible.name, "Menu group Streaming")
        // Row names as the page table writes them, the first one selected.
        const row = list[13].children[1]
        compare(row.Accessible.name, "Appearance")
        verify(objectTree.child(list[0].children[1], "selectionBar").visible)
        verify(!objectTree.child(list[1].children[1], "selectionBar").visible)
    }

    function test_clickAndPressActionSelectAPage() {
        const w = makeWindow({ width: 1040, height: 720 })
        showLaidOut(w)
        const list = entries(w)
        mouseClick(list[3].children[1])
        compare(w.page, 2)
        compare(child(w, "pageTitle").text, "Audio")
        compare(child(w, "pageSub").text, "Microphone, or sound from an app, and its volume")
        list[14].children[1].Accessible.pressAction()
        compare(w.page, 10)
        verify(objectTree.child(list[14].children[1], "selectionBar").visible)
        compare(child(w, "pageStack").currentIndex, 10)
    }

    function test_requestsFromTheController() {
        const root = createTemporaryObject(mainComp, testCase)
        const w = root.config
        windows.push(w)
        verify(!w.visible)
        compare(w.title, "KORVEL 1.4.0")
        // The overlay's cards and window, as the root has them.
        verify(w.overlayWindow === root.overlay)
        verify(w.overlayCards === root.overlay.cardList)

        app.openConfig()
        verify(w.visible)
        compare(w.page, 0)
        tryVerify(function () { return app.hiddenFromCapture.length === 1 })
        verify(app.hiddenFromCapture[0] === w)

        app.openConfigPage(5)
        compare(w.page, 5)
        compare(w.pageLive(5), true)
        app.openConfigPageKey("golive")
        compare(w.page, 9)
        app.openConfigPageKey("presets")
        compare(w.page, 14)
        app.openConfigPageKey("nope")
        compare(w.page, 14)

        testLog.start()
        app.openConfigPage(99)
        app.openConfigPage(-1)
        testLog.stop()
        compare(w.page, 14)
        compare(testLog.lines().filter(function (l) { return l.startsWith("config window: ") }),
                ["config window: no page 99, staying on 14", "config window: no page -1, staying on 14"])

        // Closed and opened again: the page it showed last.
        w.close()
        verify(!w.visible)
        verify(!w.pageLive(14))
        app.openConfig()
        verify(w.visible)
        compare(w.page, 14)
        tryVerify(function () { return app.hiddenFromCapture.length === 2 })

        w.showPageKey("about")
        compare(w.page, 10)
        w.showPageKey("")
        w.showPageKey(undefined)
        compare(w.page, 10)
    }

    function test_revealScrollsJustEnough() {
        const w = makeWindow({ width: 1040, height: 560 })
        showLaidOut(w)
        const menu = child(w, "menu")
        const list = entries(w)
        tryVerify(function () { return menu.height > 0 })
        verify(menu.interactive)
        compare(menu.ScrollBar.vertical.policy, ScrollBar.AsNeeded)
        compare(menu.contentY, 0)

        // A row below: its bottom becomes the bottom of the visible part.
        w.page = 10
        const about = list[14]
        compare(menu.contentY, about.y + about.height - menu.height)
        verify(menu.contentY > 0)

        // A row above: its top becomes the top.
        w.page = 1
        compare(menu.contentY, list[1].y)
        // An entry above with its group header: the header's top is the top.
        menu.contentY = menu.contentHeight - menu.height
        w.page = 0
        compare(menu.contentY, 0)
        menu.contentY = list[1].y
        w.page = 13
        compare(list[7].children[0].height, 30)
        const stay = menu.contentY
        // A row in view stays where it is.
        w.page = 4
        compare(menu.contentY, stay)

        // Tall enough for the whole menu: no scroll bar, no drag, no scroll.
        w.height = 1000
        tryCompare(menu, "interactive", false)
        compare(menu.ScrollBar.vertical.policy, ScrollBar.AlwaysOff)
        menu.contentY = 0
        w.page = 10
        compare(menu.contentY, 0)
    }

    function test_revealOnShrinking() {
        // Asked for before the first layout: revealed once laid out.
        const w = makeWindow({ width: 1040, height: 1000 })
        w.show()
        w.page = 10
        const menu = child(w, "menu")
        const list = entries(w)
        compare(menu.contentY, 0)
        w.height = 560
        tryVerify(function () { return menu.interactive })
        tryCompare(menu, "contentY", list[14].y + list[14].height - menu.height)
    }

    function test_mmss_data() {
        return [
            { tag: "0", s: 0, text: "0:00" },
            { tag: "65", s: 65, text: "1:05" },
            { tag: "3600", s: 3600, text: "60:00" },
            { tag: "3725", s: 3725, text: "62:05" },
            { tag: "59", s: 59, text: "0:59" },
        ]
    }
    function test_mmss(data) {
        const w = makeWindow()
        compare(w.mmss(data.s), data.text)
    }

    function test_linkStateText() {
        const w = makeWindow()
        compare(w.linkStateText(), "Off")
        const link = createTemporaryObject(linkComp, testCase)
        app.link = link
        compare(w.linkStateText(), "Off")
        link.active = true
        link.state = "connecting"
        link.friendCount = 3
        compare(w.linkStateText(), "Connecting…")
        link.state = "error"
        compare(w.linkStateText(), "Error")
        link.state = "ready"
        link.friendCount = 0
        compare(w.linkStateText(), "Waiting for friends")
        link.friendCount = 2
        compare(w.linkStateText(), "2 friend(s) connected")
    }

    function test_pageLiveFollowsVisibility() {
        const w = makeWindow()
        for (let i = 0; i < 15; ++i)
            verify(!w.pageLive(i), "hidden " + i)
        w.show()
        tryCompare(w, "visible", true)
        verify(w.pageLive(0))
        verify(!w.pageLive(1))
        w.showMinimized()
        tryCompare(w, "visibility", Window.Minimized)
        for (let j = 0; j < 15; ++j)
            verify(!w.pageLive(j), "minimised " + j)
        w.showNormal()
        tryCompare(w, "visibility", Window.Windowed)
        verify(w.pageLive(0))
        verify(!w.pageLive(3))
    }

    function test_foldsWhileTheStudioEdits() {
        const w = makeWindow({ width: 1040, height: 720 })
        showLaidOut(w)
        // A stand-in studio host in slot 12.
        const stack = child(w, "pageStack")
        const host = createTemporaryObject(studioStandIn, testCase)
        const kids = []
        for (let i = 0; i < stack.children.length; ++i)
            kids.push(i === 12 ? host : stack.children[i])
        stack.children = kids
        verify(w.studioHost === host)

        const rail = child(w, "rail")
        const header = child(w, "pageHeader")
        w.page = 12
        verify(!w.navFolded)
        host.editing = true
        verify(w.navFolded)
        tryCompare(rail, "width", 64)
        verify(!header.visible)
        verify(!child(w, "brandName").visible)
        // Groups are divided by lines while folded.
        const list = entries(w)
        compare(list[0].children[0].height, 0)
        compare(list[7].children[0].height, 13)
        wait(300)
        const folded = shots.save(rail.parent, "config-folded")
        tryVerify(function () { return folded.done })

        // Another row unfolds the rail.
        mouseClick(list[1].children[1])
        compare(w.page, 1)
        verify(!w.navFolded)
        tryCompare(rail, "width", 260)
        verify(header.visible)
        // Editing elsewhere folds nothing.
        w.page = 0
        verify(!w.navFolded)
    }

    // The pages by index, as their documents name them.
    readonly property var pageNames: ["overlaysPage", "sharePage", "audioPage", "facecamPage", "controllerPage",
        "friendsPage", "liveChatPage", "appearancePage", "phonePage", "goLivePage", "aboutPage", "galleryPage",
        "studioPage", "accountsPage", "presetsPage"]

    // A page is made the first time it is current, live at once, and kept
    // (the same object, hidden and not live) while other pages are shown;
    // a page never shown has no objects. The window comes up on page 0,
    // which is made with it.
    function test_aPageIsMadeWhenFirstShownAndKept() {
        app.accounts = createTemporaryObject(accountsComp, testCase)
        const w = makeWindow({ width: 1040, height: 720 })
        showLaidOut(w)
        const made = {}
        for (let step = 0; step < w.navOrder.length; ++step) {
            const i = w.navOrder[step]
            w.page = i
            const p = child(w, pageNames[i])
            verify(p.visible, pageNames[i] + " shown")
            if (p.live !== undefined)
                verify(p.live, pageNames[i] + " live as it is made")
            made[i] = p
            // Every page looked up at once (findChild walked the whole
            // window for each page not made yet).
            const all = objectTree.find(w.contentItem, pageNames)
            for (let j = 0; j < pageNames.length; ++j) {
                const found = all[j]
                if (made[j] === undefined) {
                    verify(!found, pageNames[j] + " made before it was shown, on " + pageNames[i])
                } else {
                    verify(found === made[j], pageNames[j] + " kept")
                    if (j !== i) {
                        verify(!found.visible, pageNames[j] + " hidden")
                        if (found.live !== undefined)
                            verify(!found.live, pageNames[j] + " not live")
                    }
                }
            }
        }
        // Back to a page made earlier: the same page, live again.
        w.page = 8
        verify(child(w, "phonePage") === made[8])
        verify(made[8].live)
    }


    function clip(id) {
        return { itemId: id, kind: "clip", name: id + ".mp4", isVideo: true, fileUrl: "", durationMs: 60000, fps: 60 }
    }

    // "Edit in Studio" in a window whose Studio page was never shown: the
    // window turns to page 12, whose page is made there and opens the clip
    // in its editor; the rail folds.
    function test_galleryOpensAClipInTheStudioNeverShown() {
        const g = createTemporaryObject(galleryComp, testCase)
        g.items = [clip("a"), clip("b")]
        app.gallery = g
        const w = makeWindow({ width: 1040, height: 720 })
        showLaidOut(w)
        w.page = 11
        const gallery = child(w, "galleryPage")
        compare(gallery.selId, "a")
        verify(!objectTree.child(w.contentItem, "studioPage"))
        gallery.openInStudio("b")
        compare(w.page, 12)
        const studio = child(w, "studioPage")
        verify(studio.live)
        compare(studio.selId, "b")
        tryVerify(() => studio.editing)
        compare(g.waveCalls, ["b"])
        verify(w.navFolded)
        verify(!gallery.live)
        compare(gallery.selId, "a", "the gallery keeps its own selection")
    }

    // The Gallery page shown for the first time holds the file it would
    // have held had it been made with the window: the first one listed
    // then, while that one is still listed.
    function test_galleryShownLateSelectsAsIfMadeWithTheWindow_data() {
        return [
            { tag: "a newer file", before: ["a", "b"], after: ["c", "a", "b"], sel: "a" },
            { tag: "the first one gone", before: ["a", "b"], after: ["c", "b"], sel: "c" },
            { tag: "empty at first", before: [], after: ["c", "a"], sel: "c" },
            { tag: "emptied", before: ["a"], after: [], sel: "" }
        ]
    }
    function test_galleryShownLateSelectsAsIfMadeWithTheWindow(data) {
        const g = createTemporaryObject(galleryComp, testCase)
        g.items = data.before.map(clip)
        app.gallery = g
        const w = makeWindow()
        g.setItems(data.after.map(clip))
        showLaidOut(w)
        w.page = 11
        const gallery = child(w, "galleryPage")
        compare(gallery.selId, data.sel)
        verify(gallery.live)
    }

    function test_cardLookups() {
        const w = makeWindow()
        verify(w.gameCamCard === null)
        verify(w.gamePadCard === null)
        verify(w.soundCard === null)
        verify(!w.camOnGame)

        const body = createTemporaryObject(itemComp, testCase)
        const cam = createTemporaryObject(cardComp, testCase, { cardId: "cam", body: body })
        const pad = createTemporaryObject(cardComp, testCase, { cardId: "pad" })
        const pad2 = createTemporaryObject(cardComp, testCase, { cardId: "pad" })
        w.overlayCards = [{ card: pad, icon: "", name: "Controller" }, { card: pad2, icon: "", name: "second" },
                          { card: cam, icon: "", name: "Facecam" }]
        verify(w.gamePadCard === pad)
        verify(w.gameCamCard === cam)
        verify(w.soundCard === null)
        verify(w.camOnGame)
        cam.shown = false
        verify(!w.camOnGame)
        cam.shown = true
        cam.body = null
        verify(!w.camOnGame)
        w.overlayCards = []
        verify(w.gameCamCard === null)
        verify(w.gamePadCard === null)
        verify(!w.camOnGame)
    }

    function test_openFolderOnlyOnTheGalleryWithAModel() {
        const w = makeWindow()
        const button = child(w, "openFolder")
        w.page = 11
        verify(!button.visible, "no gallery model")
        let opened = 0
        app.gallery = { openFolder: function () { ++opened } }
        w.show()
        tryCompare(w, "visible", true)
        verify(button.visible)
        compare(button.Accessible.name, "Open gallery folder")
        button.clicked()
        compare(opened, 1)
        w.page = 12
        verify(!button.visible, "never on the studio")
    }

    // The button stands at the header's right end, bottom-aligned, with the
    // title column filling the rest; also when it shows only after the window
    // came up on another page (the scroll-view pages beside the header).
    function test_openFolderAtTheHeadersRight_data() {
        return [
            { tag: "shown on the gallery", first: 11 },
            { tag: "coming from the Overlays page", first: 0 },
            { tag: "coming from the Share page", first: 1 },
        ]
    }
    function test_openFolderAtTheHeadersRight(data) {
        app.gallery = { openFolder: function () {} }
        const w = makeWindow({ width: 1040, height: 720 })
        w.page = data.first
        showLaidOut(w)
        w.page = 11
        const header = child(w, "pageHeader")
        const button = child(w, "openFolder")
        const title = child(w, "pageTitle")
        verify(button.visible)
        // 1040 − 260 (rail) − 2 × 36.
        compare(header.width, 708)
        // The row places its items on whole pixels.
        tryVerify(() => Math.abs(button.x + button.width - header.width) < 1,
                  5000, "the button's right edge at the header's, not at " + (button.x + button.width))
        compare(button.y + button.height, header.height, "aligned to the row's bottom")
        verify(Math.abs(title.parent.width - (header.width - 16 - button.width)) < 1)
        const titleRight = title.mapToItem(header, title.width, 0).x
        verify(titleRight <= button.x - 16, "the title ends " + titleRight + ", the button starts " + button.x)
        // A wider window keeps it at the right end.
        w.width = 1300
        tryCompare(header, "width", 968)
        tryVerify(() => Math.abs(button.x + button.width - 968) < 1)
        // The Studio page has none: the title takes the whole row.
        w.page = 12
        verify(!button.visible)
        tryCompare(title.parent, "width", 968)
    }

    // --- remembered geometry

    function test_defaultGeometryAndNoWriteWithoutShowing() {
        const w = makeWindow()
        const runs = saveRuns(w)
        compare(w.width, 1040)
        compare(w.height, 720)
        compare(w.minimumWidth, 860)
        compare(w.minimumHeight, 560)
        // Nothing pending, nothing written.
        saveIdle(w)
        compare(configKeys(), [])
        // Moved while hidden: the timer runs and writes nothing.
        w.x = 30
        saveRanPast(w, runs, 0)
        compare(configKeys(), [])
    }

    function test_storedSizeBelowTheMinimum() {
        const store = createTemporaryQmlObject("import Qt.labs.settings; Settings { category: \"ui\" }", testCase)
        store.setValue("config_w", 500)
        store.setValue("config_h", 300)
        const w = makeWindow()
        compare(w.width, 860)
        compare(w.height, 560)
    }

    function test_storedPositionNeedsAScreenForItsProbePoint() {
        const screen = Qt.application.screens[0]
        const store = createTemporaryQmlObject("import Qt.labs.settings; Settings { category: \"ui\" }", testCase)
        // The probe point on the screen's bottom-right edge: taken.
        const edgeX = screen.virtualX + screen.width - 120
        const edgeY = screen.virtualY + screen.height - 40
        store.setValue("config_x", edgeX)
        store.setValue("config_y", edgeY)
        store.setValue("config_w", 900)
        store.setValue("config_h", 600)
        let w = makeWindow()
        compare(w.x, edgeX)
        compare(w.y, edgeY)
        compare(w.width, 900)
        w.destroy()

        // One pixel further: on no screen; the size still applies.
        store.setValue("config_x", edgeX + 1)
        w = makeWindow()
        verify(w.x !== edgeX + 1)
        compare(w.width, 900)
        compare(w.height, 600)
    }

    function test_aBurstOfMovesIsStoredOnce() {
        const w = makeWindow({ width: 1040, height: 720 })
        w.show()
        tryCompare(w, "visible", true)
        // What showing wrote settles first.
        tryVerify(function () { return configKeys().length === 4 }, 3000)
        saveIdle(w)
        testLog.start()
        let gaps = 0
        let last = Date.now()
        const until = last + 2000
        while (Date.now() < until) {
            w.x = w.x + 3
            wait(40)
            const now = Date.now()
            // A loaded machine may pause the loop past the timer.
            if (now - last >= 500)
                ++gaps
            last = now
        }
        const lines = function () {
            return testLog.lines().filter(function (l) { return l.startsWith("config window: remembered ") })
        }
        compare(lines().length, gaps)
        tryVerify(function () { return lines().length === gaps + 1 }, 3000)
        saveIdle(w)
        compare(lines().length, gaps + 1)
        compare(lines()[gaps], "config window: remembered 1040x720 at " + w.x + "," + w.y)
        compare(configKeys(), ["config_h", "config_w", "config_x", "config_y"])
        compare(Number(settingsProbe.value("ui/config_x")), w.x)
        compare(Number(settingsProbe.value("ui/config_y")), w.y)
        compare(Number(settingsProbe.value("ui/config_w")), 1040)
        compare(Number(settingsProbe.value("ui/config_h")), 720)
    }

    function test_nothingStoredUnlessWindowed() {
        const w = makeWindow({ width: 1040, height: 720 })
        w.show()
        tryVerify(function () { return configKeys().length === 4 }, 3000)
        saveIdle(w)
        const before = Number(settingsProbe.value("ui/config_x"))
        const runs = saveRuns(w)
        testLog.start()
        w.showMaximized()
        tryCompare(w, "visibility", Window.Maximized)
        saveRanPast(w, runs, 0)
        w.showMinimized()
        tryCompare(w, "visibility", Window.Minimized)
        // The offscreen platform keeps a minimised window where it is; where
        // the move applies, the timer runs, and its run is waited for.
        w.x = before + 50
        saveIdle(w)
        w.showNormal()
        w.hide()
        tryCompare(w, "visible", false)
        const ran = runs.count
        w.x = before + 80
        w.width = 1100
        saveRanPast(w, runs, ran)
        testLog.stop()
        compare(testLog.lines().filter(function (l) { return l.startsWith("config window: remembered ") }), [])
        compare(Number(settingsProbe.value("ui/config_x")), before)
    }

    // --- pictures

    function test_grabs() {
        const sizes = [[1040, 720], [860, 560]]
        for (let i = 0; i < sizes.length; ++i) {
            const w = makeWindow({ width: sizes[i][0], height: sizes[i][1] })
            w.page = 7
            w.show()
            tryCompare(w, "visible", true)
            const rail = child(w, "rail")
            compare(rail.width, 260)
            compare(rail.color, Theme.surface)
            compare(child(w, "railLogo").width, 44)
            compare(child(w, "brandName").font.pixelSize, 22)
            compare(child(w, "pageTitle").font.pixelSize, 30)
            // A frame to wait for: a window with nothing changed draws none, and
            // waitForRendering would sit out its whole time-out.
            child(w, "rail").Window.window.update()
            frameWait.waitForRendering(child(w, "rail"))
            // The menu's fill colours settle.
            wait(300)
            const shot = shots.save(child(w, "rail").parent, "config-" + sizes[i][0] + "x" + sizes[i][1])
            tryVerify(function () { return shot.done })
            verify(shot.ok)
            w.destroy()
        }
    }
}
