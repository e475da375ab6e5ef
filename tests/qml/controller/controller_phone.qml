import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import ".."

// The settings pages and the picker on the controller's real phone camera
// session, live with a phone's pictures: the Facecam page's phone row, the
// Audio page's "Phone mic" and the picker's "Phone camera".
TestCase {
    id: testCase
    name: "PhoneCameraPages"
    when: windowShown
    width: 1040
    height: 720
    visible: true

    Component { id: winComp; ConfigWindow {} }
    Component { id: pickerComp; PickerWindow {} }
    TestShots { id: shots }

    function initTestCase() {
        verify(app.phoneCam && app.phoneScreen && app.phoneVoice, "the controller builds the phone sessions")
        verify(phoneFeed.sendCamera("Test phone <b>X</b>"))
        tryCompare(app.phoneCam, "state", "live", 10000)
        compare(app.phoneCam.videoSize, Qt.size(1280, 720))
        verify(app.phoneCam.everStarted)
    }
    function cleanupTestCase() {
        phoneFeed.stopCamera()
        compare(app.phoneCam.state, "waiting")
        app.cam.source = 0
    }

    function openPage(index, name) {
        const win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.page = index
        win.show()
        tryCompare(win, "visible", true)
        const page = findChild(win.contentItem, name)
        verify(page, "no " + name)
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        return { win: win, page: page }
    }
    function shot(item, name) {
        const s = shots.save(item, name)
        tryVerify(function () { return s.done })
        verify(s.ok, "no picture " + name)
    }

    function test_facecamPageShowsThePhoneLive() {
        app.cam.source = 2
        const w = openPage(3, "facecamPage")
        const row = findChild(w.page, "phoneStatusRow")
        verify(row && row.visible)
        // The phone's name as plain text.
        compare(row.label, "Live · Test phone <b>X</b>")
        compare(row.children[0].children[0].textFormat, Text.PlainText)
        verify(row.description.indexOf("1280×720") === 0, row.description)
        shot(w.page, "phone-facecam-page")
        w.win.hide()
    }

    function test_audioPageOffersThePhoneMic() {
        const w = openPage(2, "audioPage")
        const picker = findChild(w.page, "sourcePicker")
        verify(picker)
        compare(picker.options, ["Microphone", "Sound from an app", "Phone mic"])
        shot(w.page, "phone-audio-page")
        w.win.hide()
    }

    function test_pickerListsThePhoneCamera() {
        const picker = createTemporaryObject(pickerComp, testCase)
        verify(picker)
        picker.show()
        tryCompare(picker, "visible", true)
        const row = findChild(picker.contentItem, "phoneRow")
        verify(row)
        tryVerify(function () { return row.visible })
        compare(row.title, "Phone camera")
        verify(row.subtitle.indexOf("Test phone <b>X</b> · ") === 0, row.subtitle)
        picker.contentItem.Window.window.update()
        frameWait.waitForRendering(picker.contentItem)
        shot(picker.contentItem.children[0], "phone-picker")
        picker.close()
    }
}
