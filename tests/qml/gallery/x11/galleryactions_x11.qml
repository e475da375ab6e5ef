import QtQuick
import QtTest
import Korvel

// The side panel's "Show in folder" on the test session's desktop: the
// stand-in file manager on the session bus is asked to show the file.
TestCase {
    id: testCase
    name: "GalleryActionsX11"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    Component { id: pageComp; GalleryPage { width: 1200; height: 800 } }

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

    function test_showInFolder() {
        verify(galleryRig.claimFileManager(), "the session bus and its file manager name")
        const page = createTemporaryObject(pageComp, testCase)
        page.selId = galleryRig.idOf("named")
        frameWait.waitForRendering(page)
        const button = child(page, "showInFolder")
        compare(button.Accessible.name, "Show in folder")
        mouseClick(button)
        tryVerify(() => galleryRig.shownInFolder().length === 1, 20000)
        const url = galleryRig.shownInFolder()[0]
        compare(decodeURIComponent(url), decodeURIComponent(page.sel.fileUrl.toString()))
    }
}
