import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The delete confirmation on the real gallery model, with the trash in the
// test's data folder.
TestCase {
    id: testCase
    name: "GalleryDelete"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1000; height: 700 } }

    function child(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === name)
                return c
            const inner = child(c, name)
            if (inner)
                return inner
        }
        return null
    }

    // A throwaway clip, listed, and its id.
    function addClip(name) {
        verify(galleryRig.addFile("plain.mp4", name, 3600 * 1000))
        g.refresh()
        for (let r = 0; r < g.count; ++r) {
            if (g.get(g.idAt(r)).name === name)
                return g.idAt(r)
        }
        fail("not listed: " + name)
    }

    function makePage(width, id) {
        const page = createTemporaryObject(pageComp, testCase, { width: width })
        verify(page)
        if (id)
            page.selId = id
        frameWait.waitForRendering(page)
        return page
    }

    function openedDialog(page) {
        const d = page.delDialog
        page.askDelete()
        tryCompare(d, "opened", true)
        return d
    }

    function cleanup() {
        app.gallery = galleryRig.full
        verify(galleryRig.blockTrash(false))
        for (const name of ["KORVEL 2026-02-10 10-00-00.mp4", "KORVEL 2026-02-11 10-00-00 <i>x<i>.mp4",
                            "KORVEL 2026-02-12 10-00-00.mp4", "KORVEL 2026-02-13 10-00-00.mp4"])
            galleryRig.removeFile(name)
        g.refresh()
    }

    function test_noSelection() {
        app.gallery = galleryRig.empty
        const page = makePage(1000)
        verify(!page.hasSel)
        page.askDelete()
        wait(0)
        verify(!page.delDialog.visible)
    }

    function test_question_data() {
        return [
            { tag: "480 px page", width: 480, name: "KORVEL 2026-02-10 10-00-00.mp4", dialog: 440 },
            { tag: "name with markup", width: 1000, name: "KORVEL 2026-02-11 10-00-00 <i>x<i>.mp4", dialog: 460 }
        ]
    }
    function test_question(data) {
        const id = addClip(data.name)
        const page = makePage(data.width, id)
        const d = openedDialog(page)
        compare(d.width, data.dialog)
        compare(d.title, "Move to the Recycle Bin?")
        const body = child(d.contentItem, "deleteBody")
        compare(body.text, "\"" + data.name + "\" goes to the Recycle Bin. You can restore it from there.")
        compare(body.textFormat, Text.PlainText)
        compare(body.font.pixelSize, 14)
        verify(d.modal)
        compare(d.targetId, id)
        const cancel = child(d.footer, "cancelDelete")
        const confirm = child(d.footer, "confirmDelete")
        compare(cancel.Accessible.name, "Cancel delete")
        compare(confirm.Accessible.name, "Move to Recycle Bin")
        compare(confirm.text, "Move to Recycle Bin")
        verify(confirm.highlighted)
        verify(cancel.flat)
        // Centred in the window.
        verify(Math.abs((d.x + d.width / 2) - d.parent.width / 2) <= 1)
        d.reject()
    }

    function test_cancelled_data() {
        return [
            { tag: "Escape", how: "escape" },
            { tag: "press outside", how: "outside" },
            { tag: "Cancel", how: "cancel" }
        ]
    }
    function test_cancelled(data) {
        const name = "KORVEL 2026-02-12 10-00-00.mp4"
        const id = addClip(name)
        const page = makePage(1000, id)
        const d = openedDialog(page)
        if (data.how === "escape")
            keyClick(Qt.Key_Escape)
        else if (data.how === "outside")
            mouseClick(testCase, 5, 5)
        else
            mouseClick(child(d.footer, "cancelDelete"))
        tryCompare(d, "visible", false)
        compare(page.pendingDelete, "", "no removal scheduled")
        verify(g.indexOf(id) >= 0, "nothing removed")
        verify(galleryRig.exists(galleryRig.folder + "/" + name))
    }

    function test_confirmedAfterTheSelectionMoved() {
        const name = "KORVEL 2026-02-13 10-00-00.mp4"
        const id = addClip(name)
        const page = makePage(1000, id)
        const d = openedDialog(page)
        page.selId = galleryRig.idOf("replay")
        mouseClick(child(d.footer, "confirmDelete"))
        tryCompare(page, "toast", "Moved to the Recycle Bin", 5000)
        verify(!galleryRig.exists(galleryRig.folder + "/" + name))
        verify(galleryRig.exists(galleryRig.trashFiles() + "/" + name), "in the trash")
        compare(g.indexOf(id), -1)
        verify(g.indexOf(galleryRig.idOf("replay")) >= 0, "the selected file stays")
    }

    function test_trashUnusable() {
        const name = "KORVEL 2026-02-10 10-00-00.mp4"
        const id = addClip(name)
        verify(galleryRig.blockTrash(true))
        const page = makePage(1000, id)
        const d = openedDialog(page)
        mouseClick(child(d.footer, "confirmDelete"))
        tryCompare(page, "toast", "Couldn't move it to the Recycle Bin — is the file open in another app?", 10000)
        verify(galleryRig.exists(galleryRig.folder + "/" + name))
        compare(page.selId, id)
    }
}
