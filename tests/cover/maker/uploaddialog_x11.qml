import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtTest
import Korvel

// The YouTube upload dialog on the real controller's accounts (two seeded
// channels, "One" UC1 and "Two" UC2, talking to the stand-in for Google) and
// gallery (a 60 s clip "KORVEL 2026-12-19 15-04-05 a.b.mp4" with markers at 12, 30 and 45 s, and a
// vertical 3 s clip "KORVEL 9x16 2026-12-19 15-05-00.mp4"), on a host item holding the members of the
// gallery page that the dialog reads.
TestCase {
    id: testCase
    name: "UploadDialog"
    when: windowShown

    Window {
        id: window
        width: 1100
        height: 1000
        visible: true
        color: Theme.bg
        Material.theme: Material.Dark
        Material.accent: Theme.accent

        Item {
            id: host
            width: 1100
            height: 1000
            readonly property var g: app.gallery
            readonly property var studio: g ? g.studio : null
            property string selId: ""
            property Item camMirror: null
            property FileDialog coverPicFile: FileDialog {
                title: qsTr("Choose a cover picture")
                fileMode: FileDialog.OpenFile
                nameFilters: [qsTr("Pictures (*.png *.jpg *.jpeg *.webp *.bmp)"), qsTr("All files (*)")]
                onAccepted: dialog.useCoverFile(selectedFile.toString())
            }
            property QtObject uploadDialog: UploadDialog {
                id: dialog
                page: host
            }
        }
    }

    function child(name) { return findChild(dialog.contentItem, name) }
    // The current tiles (a new list of frames makes new tiles).
    function tile(i) { return child("framesRepeater").itemAt(i) }
    function idOf(name) {
        for (let i = 0; i < app.gallery.count; ++i) {
            const id = app.gallery.idAt(i)
            if (app.gallery.get(id).name === name)
                return id
        }
        return ""
    }
    function ready() {
        return idOf("KORVEL 2026-12-19 15-04-05 a.b.mp4") !== "" && idOf("KORVEL 9x16 2026-12-19 15-05-00.mp4") !== ""
            && app.gallery.get(idOf("KORVEL 2026-12-19 15-04-05 a.b.mp4")).durationMs > 0 && app.gallery.get(idOf("KORVEL 9x16 2026-12-19 15-05-00.mp4")).mediaHeight > 0
    }

    function initTestCase() {
        app.gallery.refresh()
        tryVerify(ready, 20000, "the gallery lists the two clips")
    }

    function init() {
        host.width = 1100
        host.height = 1000
        if (dialog.opened)
            dialog.close()
        tryVerify(() => !dialog.visible)
        dialog.targetId = ""
        dialog.channel = ""
    }

    // Waits for a frame of `w` that shows what is set now (a window with
    // nothing new to draw draws no frame by itself).
    function drawn(w) {
        w.update()
        verify(frameWait.waitForRendering(w.contentItem), "a frame of " + w)
    }

    // Waits until the dialog's layout has followed a change of its size.
    function settle() {
        waitForItemPolished(dialog.contentItem)
        drawn(window)
    }

    function openClip(name) {
        dialog.openFor(name === "" ? "" : idOf(name))
        tryVerify(() => dialog.opened)
        drawn(window)
    }

    function test_fmt_data() {
        return [{ tag: "just under a minute", ms: 59999, text: "0:59" },
                { tag: "a minute", ms: 60000, text: "1:00" },
                { tag: "an hour and more", ms: 3725000, text: "62:05" }]
    }
    function test_fmt(data) { compare(dialog.fmt(data.ms), data.text) }

    function test_opening() {
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        compare(dialog.titleField.text, "KORVEL 2026-12-19 15-04-05 a.b")
        const d = dialog.descField.text
        verify(d.startsWith("0:00 "), d)
        verify(d.endsWith("\n\nRecorded with KORVEL"), d)
        verify(!d.endsWith("\n\n\nRecorded with KORVEL"), d)
        verify(dialog.frames.length > 0)
        compare(dialog.coverMs, dialog.frames[0])
        compare(child("coverNote").text, "Frames from your markers first, then across the clip.")
        compare(child("frameBadgeLabel").text, "Frame at " + dialog.fmt(dialog.frames[0]))
        compare(tile(0).border.color, Theme.accent)
        compare(child("chapHint").text, "from your markers — YouTube shows them on the timeline")
        compare(child("chapLabel").text, "4 chapters")
        verify(child("chapChip").visible)
        compare(child("uploadTitle").text, "Upload to YouTube")
        verify(child("uploadSubtitle").text.startsWith("KORVEL 2026-12-19 15-04-05 a.b.mp4  ·  "), child("uploadSubtitle").text)
        verify(child("uploadSubtitle").text.endsWith("  ·  1:00"), child("uploadSubtitle").text)
        verify(!child("shortNote").visible)
        // the preview and a tile show the clip
        tryVerify(() => findChild(dialog.contentItem, "coverImg").status === Image.Ready, 20000)
        verify(dialog.coverUrl.startsWith("image://cover/"))
        tryVerify(() => findChild(tile(0), "tileImage").status === Image.Ready, 20000)

        // edits survive reopening for the same clip
        dialog.titleField.text = "Edited"
        dialog.privacy = 2
        dialog.coverMs = dialog.frames[1]
        dialog.close()
        tryVerify(() => !dialog.visible)
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        compare(dialog.titleField.text, "Edited")
        compare(dialog.privacy, 2)
        compare(dialog.coverMs, dialog.frames[1])

        // another clip resets all but the channel
        dialog.channel = "UC2"
        openClip("KORVEL 9x16 2026-12-19 15-05-00.mp4")
        compare(dialog.titleField.text, "KORVEL 9x16 2026-12-19 15-05-00")
        compare(dialog.descField.text, "Recorded with KORVEL")
        compare(dialog.privacy, 1)
        compare(dialog.channel, "UC2")
        compare(child("coverNote").text, "Frames from across the clip. Make a cover to add big text.")
        compare(child("chapHint").text, "Tip: markers you add while recording (Ctrl+Shift+K) become YouTube chapters.")
        verify(child("shortNote").visible)
        verify(dialog.vertical)
    }

    function test_unknown_id() {
        openClip("")
        dialog.close()
        dialog.openFor("no-such-id")
        tryVerify(() => dialog.opened)
        compare(dialog.titleField.text, "")
        compare(dialog.descField.text, "Recorded with KORVEL")
        compare(dialog.frames.length, 0)
        compare(dialog.coverMs, 0)
        compare(dialog.clipPath, "")
        compare(dialog.coverUrl, "")
    }

    function test_width_data() {
        return [{ tag: "900", w: 900, making: false, width: 860 },
                { tag: "1600", w: 1600, making: false, width: 1040 },
                { tag: "1600 making", w: 1600, making: true, width: 1440 }]
    }
    function test_width(data) {
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        host.width = data.w
        dialog.making = data.making
        compare(dialog.width, data.width)
        dialog.making = false
    }

    function test_makerHeight_data() {
        return [{ tag: "1000", h: 1000, height: 719.875 },
                { tag: "800", h: 800, height: 580 },
                { tag: "600", h: 600, height: 420 }]
    }
    function test_makerHeight(data) {
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        host.width = 1600
        host.height = data.h
        dialog.making = true
        compare(dialog.width, 1440)
        compare(dialog.makerHeight, data.height)
        tryCompare(dialog.coverMaker, "height", data.height)
        dialog.making = false
    }

    function test_seg() {
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        const seg = child("privacySeg")
        const cell = findChild(seg, "upSegCell0")
        compare(assistive.name(cell), "Privacy Public")
        compare(cell.Accessible.role, Accessible.RadioButton)
        verify(findChild(seg, "upSegCell1").Accessible.checked)
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'picked' }", testCase)
        spy.target = seg
        // a click only emits picked; the owner changes privacy
        seg.current = 1
        mouseClick(findChild(seg, "upSegCell2"))
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 2)
        compare(dialog.privacy, 2)
        // disabled: half opacity, no click, no press
        seg.enabled = false
        compare(seg.opacity, 0.5)
        mouseClick(findChild(seg, "upSegCell0"))
        verify(assistive.press(findChild(seg, "upSegCell0")))
        compare(spy.count, 1)
        seg.enabled = true
        verify(assistive.press(findChild(seg, "upSegCell0")))
        compare(dialog.privacy, 0)
        // kids
        const kids = child("kidsSeg")
        verify(assistive.press(findChild(kids, "upSegCell1")))
        verify(dialog.madeForKids)
        compare(assistive.name(findChild(kids, "upSegCell1")), "Made for kids Yes")
    }

    function test_cover_sources() {
        openClip("KORVEL 9x16 2026-12-19 15-05-00.mp4")
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        // third tile
        const third = tile(2)
        const before = dialog.coverUrl
        mouseClick(third)
        compare(dialog.coverMs, dialog.frames[2])
        compare(third.border.color, Theme.accent)
        compare(tile(0).border.color, Qt.rgba(0, 0, 0, 0))
        compare(child("frameBadgeLabel").text, "Frame at " + dialog.fmt(dialog.frames[2]))
        verify(dialog.coverUrl !== before)
        compare(assistive.name(third), "Cover frame " + dialog.fmt(dialog.frames[2]))

        // "Your picture" cancelled: nothing changes
        const seg = child("coverSeg")
        mouseClick(findChild(seg, "upSegCell2"))
        tryVerify(() => host.coverPicFile.visible)
        compare(host.coverPicFile.title, "Choose a cover picture")
        compare(host.coverPicFile.nameFilters, ["Pictures (*.png *.jpg *.jpeg *.webp *.bmp)", "All files (*)"])
        host.coverPicFile.reject()
        compare(dialog.coverTab, 0)
        verify(child("framesRow").visible)
        // accepted: taken
        host.coverPicFile.currentFolder = "file://" + testMedia
        host.coverPicFile.selectedFile = "file://" + testMedia + "/picture.png"
        host.coverPicFile.open()
        tryVerify(() => host.coverPicFile.visible)
        host.coverPicFile.accept()
        compare(dialog.coverTab, 2)
        compare(dialog.coverPic, testMedia + "/picture.png")
        verify(!child("framesRow").visible)
        compare(child("coverNote").text, "Your picture is cropped to 16:9.")
        verify(!child("frameBadge").visible)
        compare(dialog.coverOpts(), { file: testMedia + "/picture.png" })

        // file addresses become local paths
        dialog.useCoverFile("file:///home/u/a%20b.png")
        compare(dialog.coverPic, "/home/u/a b.png")
        dialog.useCoverFile("/plain/path.png")
        compare(dialog.coverPic, "/plain/path.png")

        // "Make a cover", back, a tile
        mouseClick(findChild(seg, "upSegCell1"))
        verify(dialog.making)
        compare(dialog.coverTab, 1)
        verify(dialog.coverMaker.visible)
        verify(!child("uploadRow").visible)
        compare(child("uploadTitle").text, "Make a cover")
        compare(child("uploadSubtitle").text, "1280 × 720 · saved next to the clip as a JPG too")
        compare(dialog.coverMaker.clipPath, dialog.clipPath)
        compare(dialog.coverMaker.durationMs, 60000)
        compare(dialog.coverMaker.doc.path, dialog.clipPath)
        const back = child("uploadBack")
        verify(back.visible)
        compare(assistive.name(back), "Back to upload")
        settle()
        mouseClick(back)
        verify(!dialog.making)
        compare(dialog.coverTab, 1)
        settle()
        const made = dialog.coverUrl
        compare(dialog.coverOpts(), dialog.coverMaker.doc)
        mouseClick(tile(1))
        compare(dialog.coverMs, dialog.frames[1])
        compare(tile(1).border.color, Theme.accent)
        compare(dialog.coverUrl, made)
        mouseClick(findChild(seg, "upSegCell0"))
        compare(dialog.coverTab, 0)
        verify(dialog.coverUrl !== made)
    }

    function test_form() {
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        // title limit
        const t = dialog.titleField
        t.text = "x".repeat(100)
        t.forceActiveFocus()
        t.cursorPosition = 100
        keyClick(Qt.Key_A)
        compare(t.text.length, 100)
        compare(child("titleCount").text, "100 / 100")
        // description over the kept length
        dialog.descField.text = "d".repeat(5230)
        compare(dialog.descField.text.length, 5230)
        compare(child("descCount").text, "5230 / 4900")
        compare(child("descCount").color, Theme.warning)
        dialog.descField.text = "d".repeat(4900)
        compare(child("descCount").color, Theme.textMuted)
        // chapter count
        dialog.descField.text = "0:00 Start\n0:15 Moment 1"
        verify(!child("chapChip").visible)
        dialog.descField.text = "0:00 Start\n0:15 Moment 1\n1:40 Moment 2"
        verify(child("chapChip").visible)
        compare(child("chapLabel").text, "3 chapters")
        dialog.descField.text = "0:00 Start\n0:15 Moment 1\n1:02:05 Moment 5\nnot 0:20 here"
        compare(child("chapLabel").text, "3 chapters")
        compare(child("chapHint").text, "from your markers — YouTube shows them on the timeline")
        dialog.descField.text = "no chapters"
        compare(child("chapHint").text, "YouTube chapters need 3 or more markers at least 10 s apart.")
    }

    function test_channels_and_playlists() {
        googleRig.setPlaylists(["Clips", "Best of"])
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        const picker = child("channelPicker")
        verify(picker.enabled)
        compare(assistive.name(picker), "Upload channel")
        tryVerify(() => app.accounts.playlists.length === 2, 20000)
        const btn = child("playlistBtn")
        compare(child("playlistText").text, "None")
        verify(assistive.press(btn))
        const menu = findChild(btn, "playlistMenu")
        tryVerify(() => menu.opened)
        compare(menu.count, 3)
        compare(menu.itemAt(0).text, "None")
        verify(menu.itemAt(0).checked)
        compare(assistive.name(menu.itemAt(2)), "Playlist Best of")
        menu.itemAt(2).triggered()
        menu.close()
        compare(dialog.playlist, "PL1")
        compare(child("playlistText").text, "Best of")
        // another channel: the playlist is cleared and its lists are asked for
        const before = googleRig.count("GET", "/youtube/v3/playlists")
        picker.picked("UC2")
        compare(dialog.channel, "UC2")
        compare(dialog.playlist, "")
        compare(dialog.channelTitle, "Two")
        tryVerify(() => googleRig.count("GET", "/youtube/v3/playlists") > before, 20000)
    }

    function test_verification() {
        googleRig.setLongUploads("eligible")
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        tryVerify(() => app.accounts.channelVerified === "no", 20000)
        compare(child("coverNote").color, Theme.warning)
        verify(child("coverNote").text.startsWith("This channel can't use custom covers"))
        verify(child("verifyChannel").visible)
        googleRig.setLongUploads("allowed")
        dialog.close()
        tryVerify(() => !dialog.visible)
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        tryVerify(() => app.accounts.channelVerified === "yes", 20000)
        verify(!child("verifyChannel").visible)
        compare(child("coverNote").color, Theme.textMuted)
    }

    function test_save_and_upload() {
        openClip("KORVEL 9x16 2026-12-19 15-05-00.mp4")
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        settle()
        const first = dialog.saveCoverNow()
        verify(first.endsWith("a.b (cover).jpg"), first)
        compare(dialog.saveCoverNow(), first)
        settle()
        const t2 = tile(2)
        mouseClick(t2)
        compare(dialog.coverMs, dialog.frames[2])
        const second = dialog.saveCoverNow()
        verify(second !== "" && second !== first, second)
        // Listed once each file stayed the same for the gallery's settling
        // time, after its next scan (slow on a busy machine).
        tryVerify(() => idOf("KORVEL 2026-12-19 15-04-05 a.b (cover).jpg") !== "" && idOf("KORVEL 2026-12-19 15-04-05 a.b (cover 2).jpg") !== "", 60000)

        dialog.titleField.text = "My clip"
        dialog.privacy = 0
        dialog.startUpload()
        verify(dialog.sent)
        compare(child("uploadTitle").text, "Uploading to YouTube")
        tryVerify(() => app.accounts.uploadState === "done", 60000)
        const meta = googleRig.lastUploadMeta()
        compare(meta.snippet.title, "My clip")
        compare(meta.status.privacyStatus, "public")
        tryVerify(() => googleRig.count("POST", "/upload/youtube/v3/thumbnails/set") > 0, 20000)
        dialog.close()
        tryVerify(() => app.accounts.uploadState === "")
        compare(dialog.targetId, "")
    }

    function test_zz_grab() {
        openClip("KORVEL 2026-12-19 15-04-05 a.b.mp4")
        host.width = 1100
        drawn(window)
        grabImage(window.contentItem).save(testShotsDir + "/upload-form-1040.png")
        host.width = 900
        drawn(window)
        grabImage(window.contentItem).save(testShotsDir + "/upload-form-860.png")
        host.width = 1600
        dialog.pickSource(1)
        drawn(window)
        grabImage(window.contentItem).save(testShotsDir + "/upload-maker.png")
        dialog.making = false
    }

    // After the tests above: the dialog through the real gallery page, then
    // with no channel connected.
    TestCase {
        id: pageCase
        name: "UploadDialogPage"
        when: testCase.completed

        Window {
            id: pageWindow
            width: 1300
            height: 900
            visible: false
            color: Theme.bg
            Material.theme: Material.Dark
            Material.accent: Theme.accent
            GalleryPage {
                id: realPage
                width: 1300
                height: 900
                live: true
            }
        }

        SignalSpy {
            id: showSpy
            target: app
            signalName: "showConfigRequested"
        }
        SignalSpy {
            id: keySpy
            target: app
            signalName: "configPageKeyRequested"
        }

        // The page's window is shown once the cases above are done.
        function initTestCase() {
            pageWindow.show()
            tryVerify(() => pageWindow.visible, 10000, "the page's window shown")
            testCase.drawn(pageWindow)
        }

        function test_a_gallery_button() {
            if (dialog.opened)
                dialog.close()
            const id = testCase.idOf("KORVEL 2026-12-19 15-04-05 a.b.mp4")
            realPage.selId = id
            const upload = findChild(realPage, "uploadFile")
            tryVerify(() => upload.visible, 20000)
            testCase.drawn(pageWindow)
            mouseClick(upload)
            const d = realPage.uploadDialog
            tryVerify(() => d.opened)
            compare(d.targetId, id)
            compare(d.titleField.text, "KORVEL 2026-12-19 15-04-05 a.b")
            tryCompare(d, "width", 1040)
            d.close()
            tryVerify(() => !d.visible)
        }

        function test_b_not_connected() {
            app.accounts.disconnectYoutube("UC1")
            app.accounts.disconnectYoutube("UC2")
            tryVerify(() => !app.accounts.youtubeConnected, 20000)
            const d = realPage.uploadDialog
            d.openFor(testCase.idOf("KORVEL 9x16 2026-12-19 15-05-00.mp4"))
            tryVerify(() => d.opened)
            testCase.drawn(pageWindow)
            const column = findChild(d.contentItem, "notConnected")
            verify(column.visible)
            verify(!findChild(d.contentItem, "uploadRow").visible)
            grabImage(pageWindow.contentItem).save(testShotsDir + "/upload-not-connected.png")
            const button = findChild(d.contentItem, "openAccounts")
            compare(assistive.name(button), "Open Connected accounts")
            showSpy.clear()
            keySpy.clear()
            mouseClick(button)
            tryVerify(() => !d.visible)
            compare(showSpy.count, 1)
            compare(keySpy.count, 1)
            compare(keySpy.signalArguments[0][0], "accounts")
        }
    }
}
