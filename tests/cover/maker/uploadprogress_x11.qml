import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtTest
import Korvel

// The upload dialog once a clip is sent, and its footer in every situation,
// end to end: the real controller's accounts (two seeded channels, "One" UC1
// and "Two" UC2) uploading to the stand-in for Google, the real gallery (a
// 60 s clip "KORVEL 2026-12-19 15-04-05 a.b.mp4" with markers at 12, 30 and
// 45 s, and a vertical 3 s clip), the https addresses the program opens
// caught by the runner (once handed to the test desktop's recording browser
// through xdg-open) and the clipboard read back with xclip.
TestCase {
    id: testCase
    name: "UploadProgress"
    when: windowShown

    readonly property string clipA: "KORVEL 2026-12-19 15-04-05 a.b.mp4"
    readonly property string clipB: "KORVEL 9x16 2026-12-19 15-05-00.mp4"
    readonly property string videos: "/upload/youtube/v3/videos"
    readonly property string thumbnails: "/upload/youtube/v3/thumbnails/set"
    readonly property string reviewNote: "While Google reviews KORVEL, uploads stay Private. Change it in YouTube Studio."
    readonly property string trayNote: "Close this any time — the tray tells you when it's done."
    readonly property string coverHint: "Covers on YouTube need a verified channel. Saved covers show up in Gallery under Covers."
    // (the last in the hours form, which the form counts too)
    readonly property string fiveChapters: "0:00 Start\n0:10 One\n0:20 Two\n0:30 Three\n1:02:05 Four\n\nRecorded with KORVEL"
    property string savedFolder: ""

    Window {
        id: window
        width: host.width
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
                onAccepted: dialog.useCoverFile(selectedFile.toString())
            }
            property QtObject uploadDialog: UploadDialog {
                id: dialog
                page: host
            }
        }
    }

    function child(name) { return findChild(dialog.contentItem, name) }
    function foot(name) { return findChild(dialog.footer, name) }
    function idOf(name) {
        for (let i = 0; i < app.gallery.count; ++i) {
            const id = app.gallery.idAt(i)
            if (app.gallery.get(id).name === name)
                return id
        }
        return ""
    }
    function ready() {
        return idOf(clipA) !== "" && idOf(clipB) !== "" && app.gallery.get(idOf(clipA)).durationMs > 0
    }
    // The footer's shown buttons, left to right.
    function buttons() {
        waitForItemPolished(foot("footerRow"))
        const names = ["makerCancel", "makerSave", "makerUse", "stopUpload", "copyLink", "openStudio", "openVideo",
                       "closeUpload", "uploadNow"]
        const shown = names.map(foot).filter(b => b.visible)
        shown.sort((a, b) => a.x - b.x)
        return shown.map(b => b.text)
    }
    // The rows of the steps box as {t, ok, bad} read from what they show.
    function stepRows() {
        const rep = child("stepsRepeater")
        const rows = []
        for (let i = 0; i < rep.count; ++i) {
            const row = rep.itemAt(i)
            const ring = findChild(row, "stepRing")
            const glyph = findChild(row, "stepGlyph")
            rows.push({ t: findChild(row, "stepText").text,
                        mark: glyph.visible ? glyph.text : "",
                        fill: ring.color.toString(), ring: ring.border.width })
        }
        return rows
    }
    // The dialog's layouts have placed what changed (one polish pass lays
    // out every layout waiting for it).
    function settle() {
        waitForItemPolished(dialog.contentItem)
        waitForItemPolished(foot("footerRow"))
    }
    function openClip(name) {
        dialog.openFor(idOf(name))
        tryVerify(() => dialog.opened)
        settle()
    }
    function press(name) {
        const b = foot(name)
        verify(b.visible, name)
        settle()
        mouseClick(b)
    }
    // What a picture of the dialog needs: the window at the page's width and
    // the cover pictures (or the cover maker's stage and frames) loaded.
    function picturesShown() {
        if (window.contentItem.width !== host.width)
            return false
        if (!dialog.making)
            return child("coverImg").status === Image.Ready
        const a = findChild(dialog.coverMaker, "imgA")
        const stage = a.visible ? a : findChild(dialog.coverMaker, "imgB")
        if (stage.status !== Image.Ready)
            return false
        const strip = findChild(dialog.coverMaker, "frameStrip")
        for (let i = 0; i < 12; ++i) {
            if (findChild(strip, "thumb" + i).status !== Image.Ready)
                return false
        }
        return true
    }
    function grab(file) {
        tryVerify(picturesShown, 20000, "the pictures of " + file)
        settle()
        grabImage(window.contentItem).save(testShotsDir + "/" + file)
    }
    // The program opened exactly these https addresses.
    function tryCaught(list) {
        tryVerify(() => JSON.stringify(uploadRig.caught()) === JSON.stringify(list), 20000,
                  JSON.stringify(uploadRig.caught()))
        uploadRig.clearCaught()
    }
    function postsTo(path) { return googleRig.count("POST", path) }
    function putsTo(path) { return googleRig.count("PUT", path) }

    function initTestCase() {
        app.gallery.refresh()
        tryVerify(ready, 20000, "the gallery lists the two clips")
    }

    function init() {
        if (app.accounts.uploadState === "uploading")
            app.accounts.cancelUpload()
        uploadRig.dropStalled()
        if (dialog.opened)
            dialog.close()
        tryVerify(() => !dialog.visible)
        app.accounts.clearUpload()
        dialog.targetId = ""
        dialog.channel = ""
        uploadRig.setReturnedPrivacy("")
        uploadRig.setUploadTimeDivisor(1)
        uploadRig.useCatcher()
        uploadRig.clearCaught()
    }

    function cleanup() {
        if (savedFolder !== "") {
            app.capture.folder = savedFolder
            savedFolder = ""
            app.gallery.refresh()
            tryVerify(ready, 20000, "the gallery lists the two clips again")
        }
    }

    function test_percent_data() {
        return [{ tag: "start", p: 0, text: 0 },
                { tag: "an eighth, half rounded up", p: 0.125, text: 13 },
                { tag: "three eighths", p: 0.375, text: 38 },
                { tag: "just under", p: 0.999, text: 100 },
                { tag: "all", p: 1, text: 100 }]
    }
    function test_percent(data) { compare(child("uploadProgress").percent(data.p), data.text) }

    function test_fileName_data() {
        return [{ tag: "backslashes", p: "C:\\Videos\\Clip (cover).jpg", name: "Clip (cover).jpg" },
                { tag: "slashes", p: "/home/u/Videos/KORVEL x (cover 2).jpg", name: "KORVEL x (cover 2).jpg" },
                { tag: "both", p: "C:\\Videos/sub\\a.jpg", name: "a.jpg" },
                { tag: "a bare name", p: "a.jpg", name: "a.jpg" }]
    }
    function test_fileName(data) { compare(dialog.fileName(data.p), data.name) }

    function test_nothing_sent() {
        openClip(clipA)
        verify(child("uploadRow").visible)
        verify(!child("uploadProgress").visible)
        compare(buttons(), ["Cancel", "Upload"])
        compare(assistive.name(foot("closeUpload")), "Close upload")
        const up = foot("uploadNow")
        compare(assistive.name(up), "Upload now")
        verify(up.primary)
        verify(up.enabled)
        compare(foot("footerNote").text, reviewNote)
        compare(foot("footerNote").color, Theme.textMuted)
        // the footer's line, inset 28 at both ends
        const line = foot("footerLine")
        compare(line.x, 28)
        compare(line.width, dialog.footer.width - 56)
        compare(line.height, 1)
        compare(line.color, Theme.border)
        compare(dialog.footer.height, 76)
        // an empty or blank title sends nothing
        const sessions = postsTo(videos)
        for (const title of ["", "   "]) {
            dialog.titleField.text = title
            verify(!up.enabled, "'" + title + "'")
            compare(up.opacity, 0.5)
            settle()
            mouseClick(up)
            verify(assistive.press(up))
            compare(app.accounts.uploadState, "")
        }
        compare(postsTo(videos), sessions)
        dialog.titleField.text = "x"
        verify(up.enabled)
    }

    function test_uploading_then_stopped() {
        openClip(clipA)
        dialog.channel = "UC2"
        dialog.titleField.text = "Stopped one"
        dialog.descField.text = "My description"
        dialog.privacy = 2
        dialog.madeForKids = true
        uploadRig.queue("POST", videos, 200, "", true)
        const sessions = postsTo(videos)
        press("uploadNow")
        tryVerify(() => postsTo(videos) > sessions, 20000, "the session request is held")
        compare(app.accounts.uploadState, "uploading")
        verify(dialog.sent)
        verify(child("uploadProgress").visible)
        verify(!findChild(dialog.contentItem, "titleField").visible)
        compare(child("uploadTitle").text, "Uploading to YouTube")
        compare(child("progressTitle").text, "Stopped one")
        compare(child("progressChannel").text, "Two  ·  Private")
        compare(child("progressState").text, "0 %")
        compare(child("progressState").color, Theme.textMuted)
        compare(child("progressBar").value, 0)
        const status = child("progressStatus")
        compare(status.text, "You can close this — the upload keeps going and picks up again if the connection drops.")
        compare(assistive.name(status), "Upload status " + status.text)
        compare(foot("footerNote").text, trayNote)
        compare(buttons(), ["Stop upload", "Hide"])
        compare(assistive.name(foot("stopUpload")), "Cancel upload")
        compare(assistive.name(foot("closeUpload")), "Hide upload")
        // the cover saved for it waits for the video; no chapter lines
        compare(stepRows(), [{ t: "Cover goes up when the video is done", mark: "", fill: Qt.rgba(0, 0, 0, 0).toString(), ring: 2 }])

        uploadRig.setUploadBytes(125, 1000)
        compare(child("progressState").text, "13 %")
        compare(child("progressBar").value, 0.125)
        uploadRig.setUploadBytes(999, 1000)
        compare(app.accounts.uploadState, "uploading")
        compare(child("progressState").text, "100 %")

        press("stopUpload")
        compare(app.accounts.uploadState, "")
        verify(!dialog.sent)
        verify(!child("uploadProgress").visible)
        verify(findChild(dialog.contentItem, "titleField").visible)
        compare(dialog.titleField.text, "Stopped one")
        compare(dialog.descField.text, "My description")
        compare(dialog.privacy, 2)
        verify(dialog.madeForKids)
        compare(dialog.channel, "UC2")
        compare(buttons(), ["Cancel", "Upload"])
        compare(foot("footerNote").text, reviewNote)
        // closed and opened again for the same clip: the same form
        press("closeUpload")
        tryVerify(() => !dialog.visible)
        openClip(clipA)
        compare(dialog.titleField.text, "Stopped one")
        compare(dialog.descField.text, "My description")
        compare(dialog.privacy, 2)
        verify(dialog.madeForKids)
    }

    function test_hide_keeps_going() {
        openClip(clipA)
        const target = dialog.targetId
        dialog.titleField.text = "Hidden"
        uploadRig.queue("PUT", videos, 200, "", true)
        const puts = putsTo(videos)
        press("uploadNow")
        tryVerify(() => putsTo(videos) > puts, 20000, "the chunk is held")
        compare(foot("closeUpload").text, "Hide")
        press("closeUpload")
        tryVerify(() => !dialog.visible)
        compare(app.accounts.uploadState, "uploading")
        compare(dialog.targetId, target)
        // opened from another file: the running upload's progress
        openClip(clipB)
        compare(dialog.targetId, target)
        verify(child("uploadProgress").visible)
        compare(child("progressTitle").text, "Hidden")
        // the connection drops once; the upload picks up and ends
        compare(uploadRig.dropStalled(), 1)
        tryCompare(app.accounts, "uploadState", "done", 30000)
        verify(uploadRig.lastUploadEquals(dialog.clipPath))
    }

    function test_done_plain() {
        openClip(clipA)
        dialog.descField.text = "Plain"
        const url = () => app.accounts.uploadUrl
        verify(app.accounts.upload(dialog.clipPath, { title: dialog.titleField.text, description: "Plain",
                                                      privacy: "unlisted", thumbnail: "" }))
        tryCompare(app.accounts, "uploadState", "done", 30000)
        settle()
        verify(url().startsWith("https://youtu.be/"), url())
        compare(child("stepsRepeater").count, 0)
        compare(child("progressState").text, "On YouTube")
        compare(child("progressState").color, Theme.success)
        compare(child("progressBar").value, 1)
        compare(child("progressStatus").text, url())
        compare(child("progressStatus").color, Theme.success)
        verify(!child("lockedNote").visible)
        verify(!child("coverActions").visible)
        compare(buttons(), ["Copy link", "Open on YouTube", "Done"])
        compare(assistive.name(foot("closeUpload")), "Close upload")
        compare(foot("footerNote").text, "")

        // "Copy link": another program reads it from the clipboard
        press("copyLink")
        uploadRig.readClipboard()
        tryVerify(() => uploadRig.clipboardRead(), 20000)
        compare(uploadRig.clipboardText(), url())
        // "Open on YouTube"
        press("openVideo")
        tryCaught([url()])
        // once through xdg-open to the desktop's browser
        verify(uploadRig.useBrowser(), "the recording browser is the default")
        press("openVideo")
        tryVerify(() => uploadRig.browserOpened() !== "", 30000)
        compare(uploadRig.browserOpened(), url())
        uploadRig.useCatcher()

        // "Done" clears the upload; the same clip then gets a fresh form
        compare(foot("closeUpload").text, "Done")
        press("closeUpload")
        tryVerify(() => !dialog.visible)
        compare(app.accounts.uploadState, "")
        compare(dialog.targetId, "")
        openClip(clipA)
        verify(!dialog.sent)
        compare(dialog.titleField.text, "KORVEL 2026-12-19 15-04-05 a.b")
        verify(dialog.descField.text.startsWith("0:00 "), dialog.descField.text)
    }

    function test_done_locked_private() {
        // (Escape below goes to the window with the keyboard)
        window.requestActivate()
        tryVerify(() => window.active)
        openClip(clipA)
        dialog.descField.text = "Plain"
        uploadRig.setReturnedPrivacy("private")
        verify(app.accounts.upload(dialog.clipPath, { title: "Locked", description: "Plain", privacy: "unlisted" }))
        tryCompare(app.accounts, "uploadState", "done", 30000)
        verify(app.accounts.uploadLockedPrivate)
        const note = child("lockedNote")
        verify(note.visible)
        compare(note.color, Theme.warning)
        compare(note.text, "Uploaded as Private: until YouTube finishes reviewing KORVEL, uploads from the app stay Private. Change it in YouTube Studio in one click.")
        compare(buttons(), ["Copy link", "Open YouTube Studio", "Open on YouTube", "Done"])
        grab("upload-done-locked.png")
        press("openStudio")
        tryCaught(["https://studio.youtube.com/"])
        // Escape after done clears it too
        verify(dialog.activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        compare(app.accounts.uploadState, "")
        compare(dialog.targetId, "")
    }

    function test_done_three_steps() {
        googleRig.setPlaylists(["Clips"])
        openClip(clipA)
        tryVerify(() => app.accounts.playlists.length === 1, 20000)
        dialog.playlist = "PL0"
        dialog.titleField.text = "Three steps"
        press("uploadNow")
        tryCompare(app.accounts, "uploadState", "done", 30000)
        tryCompare(app.accounts, "coverState", "done", 30000)
        tryCompare(app.accounts, "playlistState", "done", 30000)
        const ok = Theme.success.toString()
        compare(stepRows(), [{ t: "Cover is on the video", mark: "✓", fill: ok, ring: 0 },
                             { t: "Added to the playlist", mark: "✓", fill: ok, ring: 0 },
                             { t: "4 chapters in the description", mark: "✓", fill: ok, ring: 0 }])
        compare(findChild(child("stepsRepeater").itemAt(0), "stepRing").width, 18)
        compare(assistive.name(findChild(child("stepsRepeater").itemAt(0), "stepText")), "Upload step Cover is on the video")
        compare(child("stepsBox").height, child("steps").height + 24)
        verify(uploadRig.lastThumbnailEquals(app.accounts.coverFile))
        verify(uploadRig.lastUploadEquals(dialog.clipPath))
        grab("upload-done-steps.png")
    }

    function test_steps_while_uploading_and_cover_refused() {
        openClip(clipA)
        dialog.descField.text = fiveChapters
        uploadRig.queue("PUT", videos, 200, "", true)
        const puts = putsTo(videos)
        press("uploadNow")
        tryVerify(() => putsTo(videos) > puts, 20000, "the chunk is held")
        const none = Qt.rgba(0, 0, 0, 0).toString()
        compare(stepRows(), [{ t: "Cover goes up when the video is done", mark: "", fill: none, ring: 2 },
                             { t: "5 chapters in the description", mark: "", fill: none, ring: 2 }])
        verify(!child("coverActions").visible)
        grab("upload-uploading.png")

        // the video ends; YouTube refuses the cover of an unverified channel
        uploadRig.queue("POST", thumbnails, 403, "{\"error\":{\"code\":403,\"errors\":[{\"reason\":\"forbidden\"}]}}")
        uploadRig.dropStalled()
        tryCompare(app.accounts, "coverState", "unverified", 30000)
        compare(app.accounts.uploadState, "done")
        const warn = Theme.warning.toString()
        const ok = Theme.success.toString()
        compare(stepRows(), [{ t: "YouTube didn't take the cover — the channel isn't verified yet", mark: "!", fill: warn, ring: 0 },
                             { t: "5 chapters in the description", mark: "✓", fill: ok, ring: 0 }])
        compare(findChild(child("stepsRepeater").itemAt(0), "stepGlyph").color, Theme.bg)
        verify(child("coverActions").visible)
        const verifyButton = child("verifyButton")
        compare(verifyButton.text, "Verify the channel")
        verify(verifyButton.icon.endsWith("share.svg"), verifyButton.icon)
        settle()
        mouseClick(verifyButton)
        tryCaught(["https://www.youtube.com/verify"])

        // tried again: held while it goes up, then failing otherwise
        uploadRig.queue("POST", thumbnails, 200, "", true)
        const sent = postsTo(thumbnails)
        mouseClick(child("retryCoverButton"))
        compare(app.accounts.coverState, "uploading")
        compare(stepRows()[0], { t: "Putting the cover on…", mark: "", fill: none, ring: 2 })
        verify(!child("coverActions").visible)
        tryVerify(() => postsTo(thumbnails) > sent, 20000)
        // (the network layer sends a request again once when its connection
        // drops before an answer: that one is refused)
        uploadRig.queue("POST", thumbnails, 500, "{\"error\":{\"code\":500}}")
        uploadRig.dropStalled()
        tryCompare(app.accounts, "coverState", "error", 30000)
        compare(stepRows()[0], { t: "Couldn't put the cover on", mark: "!", fill: warn, ring: 0 })
        verify(!child("coverActions").visible)
    }

    function test_playlist_refused() {
        googleRig.setPlaylists(["Clips"])
        openClip(clipA)
        tryVerify(() => app.accounts.playlists.length === 1, 20000)
        dialog.playlist = "PL0"
        dialog.descField.text = "Plain"
        uploadRig.queue("POST", "/youtube/v3/playlistItems", 403, "{\"error\":{\"code\":403,\"errors\":[{\"reason\":\"forbidden\"}]}}")
        press("uploadNow")
        tryCompare(app.accounts, "playlistState", "error", 30000)
        const rows = stepRows()
        compare(rows.length, 2)
        compare(rows[1], { t: "Couldn't add it to the playlist", mark: "!", fill: Theme.warning.toString(), ring: 0 })
    }

    function test_failed_then_try_again() {
        openClip(clipA)
        dialog.titleField.text = "Fails once"
        uploadRig.setUploadTimeDivisor(1000)
        uploadRig.queue("POST", videos, 200, "", true)
        const sessions = postsTo(videos)
        press("uploadNow")
        tryVerify(() => postsTo(videos) > sessions, 20000, "the session request is held")
        const cover = dialog.savedCover
        verify(cover !== "")
        compare(app.accounts.coverFile, cover)
        // where the upload stood when the connection went; the new session
        // is then refused
        uploadRig.setUploadBytes(400, 1000)
        uploadRig.queue("POST", videos, 400, "{\"error\":{\"code\":400,\"errors\":[{\"reason\":\"invalidTitle\"}]}}")
        uploadRig.dropStalled()
        tryCompare(app.accounts, "uploadState", "error", 30000)
        compare(app.accounts.uploadError, "YouTube said no (invalidTitle).")
        compare(child("progressState").text, "Stopped")
        compare(child("progressState").color, Theme.danger)
        compare(child("progressStatus").text, "YouTube said no (invalidTitle).")
        compare(child("progressStatus").color, Theme.danger)
        compare(child("progressBar").value, 0.4)
        compare(buttons(), ["Cancel", "Try again"])
        compare(assistive.name(foot("uploadNow")), "Upload now")
        compare(foot("footerNote").text, "")
        grab("upload-failed.png")

        // sent again with the same cover file
        press("uploadNow")
        compare(app.accounts.uploadState, "uploading")
        compare(dialog.savedCover, cover)
        compare(app.accounts.coverFile, cover)
        tryCompare(app.accounts, "coverState", "done", 30000)
        verify(uploadRig.lastThumbnailEquals(cover))
        verify(uploadRig.lastUploadEquals(dialog.clipPath))
        compare(googleRig.lastUploadMeta().snippet.title, "Fails once")
    }

    function test_failed_cancel_clears() {
        openClip(clipA)
        uploadRig.queue("POST", videos, 400, "{\"error\":{\"code\":400,\"errors\":[{\"reason\":\"invalidTitle\"}]}}")
        press("uploadNow")
        tryCompare(app.accounts, "uploadState", "error", 30000)
        compare(foot("closeUpload").text, "Cancel")
        press("closeUpload")
        tryVerify(() => !dialog.visible)
        compare(app.accounts.uploadState, "")
        compare(dialog.targetId, "")
    }

    function test_cover_maker_footer() {
        openClip(clipB)
        openClip(clipA)
        host.width = 1600
        dialog.pickSource(1)
        verify(dialog.making)
        settle()
        compare(buttons(), ["Cancel", "Save cover", "Use this cover"])
        verify(foot("makerUse").primary)
        verify(foot("makerSave").icon.endsWith("gallery.svg"), foot("makerSave").icon)
        compare(foot("footerNote").text, coverHint)
        grab("upload-maker-footer.png")

        press("makerSave")
        const saved = dialog.savedCover
        verify(saved.endsWith(".jpg"), saved)
        const name = saved.substring(saved.lastIndexOf("/") + 1)
        compare(foot("footerNote").text, "Saved to Gallery: " + name)
        verify(dialog.making)
        // saved again unchanged: the same file and note
        press("makerSave")
        compare(dialog.savedCover, saved)
        compare(foot("footerNote").text, "Saved to Gallery: " + name)

        press("makerCancel")
        verify(!dialog.making)
        compare(dialog.coverTab, 0)
        compare(buttons(), ["Cancel", "Upload"])
        dialog.pickSource(1)
        settle()
        press("makerUse")
        verify(!dialog.making)
        compare(dialog.coverTab, 1)
        compare(dialog.coverOpts(), dialog.coverMaker.doc)

        // closed with the cover maker open: it is there again for the clip
        dialog.pickSource(1)
        dialog.close()
        tryVerify(() => !dialog.visible)
        openClip(clipA)
        verify(dialog.making)
        verify(dialog.coverMaker.visible)
        compare(buttons(), ["Cancel", "Save cover", "Use this cover"])
        dialog.making = false
        host.width = 1100
    }

    function test_cover_save_fails() {
        const copy = uploadRig.copyToOwnFolder(app.gallery.localPath(idOf(clipA)))
        verify(copy !== "")
        savedFolder = app.capture.folder
        app.capture.folder = copy.substring(0, copy.lastIndexOf("/"))
        app.gallery.refresh()
        tryVerify(() => idOf(clipA) !== "" && app.gallery.localPath(idOf(clipA)) === copy, 20000)
        openClip(clipA)
        compare(dialog.clipPath, copy)
        dialog.pickSource(1)
        settle()
        verify(uploadRig.removeOwnFolder())
        press("makerSave")
        compare(foot("footerNote").text, "Couldn't save the cover.")
        compare(dialog.savedCover, "")
        verify(dialog.making)
        dialog.making = false
    }

    // After the tests above: no channel connected.
    TestCase {
        id: lastCase
        name: "UploadProgressNotConnected"
        when: testCase.completed

        function test_not_connected() {
            if (dialog.opened)
                dialog.close()
            app.accounts.disconnectYoutube("UC1")
            app.accounts.disconnectYoutube("UC2")
            tryVerify(() => !app.accounts.youtubeConnected, 20000)
            testCase.openClip(testCase.clipA)
            verify(testCase.child("notConnected").visible)
            compare(testCase.buttons(), ["Cancel"])
            compare(testCase.foot("footerNote").text, testCase.reviewNote)
            testCase.press("closeUpload")
            tryVerify(() => !dialog.visible)
        }
    }
}
