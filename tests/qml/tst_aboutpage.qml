import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The About page's Link key card on the controller double (the controller
// has no key store yet): the status row for every source of the key, Save
// and Remove with the controller's answers, and the masked field. The rest
// of the page is tried on the real controller.
TestCase {
    id: testCase
    name: "AboutPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    TestShots { id: shots }

    property var win: null

    function init() {
        app.reset()
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.page = 10
        win.show()
        tryCompare(win, "visible", true)
        // Typed keys go to the focused window.
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        testLog.stop()
    }

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item, "no " + name)
        return item
    }

    // The name, the explanation and the control slot of a setting row.
    function rowLabel(row) { return row.children[0].children[0].text }
    function rowDescription(row) { return row.children[0].children[1].text }

    function test_statusFollowsTheKeysSource_data() {
        return [
            { tag: "none", src: "", label: "No Link key on this PC",
              description: "KORVEL Link (friends in a browser) and pairing KORVEL Deck away from home need a key. Paste the key you were given below.",
              dot: Theme.danger, placeholder: "Paste the key", remove: false },
            { tag: "beta", src: "beta (built in)", label: "Using the built-in beta key",
              description: "Link works with limited rooms. Paste your own key below to lift that.",
              dot: Theme.warning, placeholder: "Paste the key", remove: false },
            { tag: "file", src: ".secret", label: "Your own key is set",
              description: "Read from a .secret file next to KORVEL, which comes first. A key saved here is used when that file is gone.",
              dot: Theme.success, placeholder: "Paste the key", remove: false },
            { tag: "env", src: "env", label: "Your own key is set",
              description: "Read from the DASMIN_LINK_HOST_KEY environment variable, which comes first.",
              dot: Theme.success, placeholder: "Paste the key", remove: false },
            { tag: "own", src: "Credential Manager (KORVEL)", label: "Your own key is set",
              description: "Kept in the keyring (Credential Manager (KORVEL)). It is never shown or written to the log.",
              dot: Theme.success, placeholder: "•••••• saved · paste to replace", remove: true },
            { tag: "sibling", src: "Credential Manager (DASMIN)", label: "Your own key is set",
              description: "Kept in the keyring (Credential Manager (DASMIN)). It is never shown or written to the log.",
              dot: Theme.success, placeholder: "Paste the key", remove: false },
        ]
    }

    function test_statusFollowsTheKeysSource(data) {
        verify(child("linkKeyCard").visible, "the double has a key store")
        app.linkKeySource = data.src
        const status = child("keyStatusRow")
        compare(rowLabel(status), data.label)
        compare(rowDescription(status), data.description)
        verify(Qt.colorEqual(child("keyDot").color, data.dot), String(child("keyDot").color))
        compare(child("linkKeyField").placeholderText, data.placeholder)
        compare(child("removeKeyBtn").visible, data.remove)
        // The key row names no environment variable.
        compare(rowLabel(child("keyRow")), "Set your Link key")
    }

    function test_enterInABlankFieldAsksForTheKey() {
        const field = child("linkKeyField")
        const save = child("saveKeyBtn")
        app.saveLinkKeyResult = "Paste the key first."
        field.forceActiveFocus()
        tryVerify(function () { return field.activeFocus })
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        field.Window.window.update()
        frameWait.waitForRendering(field)
        keyClick(" ")
        keyClick(" ")
        compare(field.text, "  ")
        verify(!save.enabled)
        keyClick(Qt.Key_Return)
        compare(app.saveLinkKeyCalls, ["  "])
        compare(rowDescription(child("keyRow")), "Paste the key first.")
        compare(field.text, "  ")
    }

    function test_saveAcceptedAndRefused() {
        const field = child("linkKeyField")
        const save = child("saveKeyBtn")
        const keyRow = child("keyRow")
        compare(rowDescription(keyRow),
                "Saved in the keyring as \"KORVEL/link/host-key\". Takes effect at the next Start Link; the phone relay reconnects right away.")

        // Refused: the message, the field kept for correction, the status
        // unchanged.
        app.saveLinkKeyResult = "That doesn't look like a Link key (16–256 characters)."
        field.text = " short key "
        verify(save.enabled)
        mouseClick(save)
        compare(app.saveLinkKeyCalls, [" short key "], "the field's text as typed")
        compare(rowDescription(keyRow), "That doesn't look like a Link key (16–256 characters).")
        compare(field.text, " short key ")
        compare(rowLabel(child("keyStatusRow")), "No Link key on this PC")

        // Accepted: "Saved.", the field emptied, and the status, the
        // placeholder and Remove follow the new source.
        app.saveLinkKeyResult = ""
        app.linkKeySourceAfter = "Credential Manager (KORVEL)"
        field.text = "0123456789abcdef"
        mouseClick(save)
        compare(rowDescription(keyRow), "Saved.")
        compare(field.text, "")
        verify(!save.enabled)
        compare(rowLabel(child("keyStatusRow")), "Your own key is set")
        compare(field.placeholderText, "•••••• saved · paste to replace")
        verify(child("removeKeyBtn").visible)

        // The message stays across page changes.
        win.page = 7
        win.page = 10
        compare(rowDescription(keyRow), "Saved.")
    }

    function test_removeAcceptedAndRefused() {
        app.linkKeySource = "Credential Manager (KORVEL)"
        const remove = child("removeKeyBtn")
        const keyRow = child("keyRow")

        // Refused by the credential store: said so, the key still in force.
        app.removeLinkKeyResult = false
        app.linkKeySourceAfter = "beta (built in)"
        mouseClick(remove)
        compare(app.removeLinkKeyCount, 1)
        compare(rowDescription(keyRow), "Couldn't remove it from the keyring.")
        verify(remove.visible)

        // Removed: the next source shows.
        app.removeLinkKeyResult = true
        mouseClick(remove)
        compare(app.removeLinkKeyCount, 2)
        compare(rowDescription(keyRow), "Removed.")
        compare(rowLabel(child("keyStatusRow")), "Using the built-in beta key")
        verify(!remove.visible)
    }

    function test_theKeyStaysMaskedAndOutOfTheLog() {
        const key = "K3yThatMustStayHidden0123456789"
        const field = child("linkKeyField")
        compare(field.echoMode, TextInput.Password)
        testLog.start()
        field.forceActiveFocus()
        tryVerify(function () { return field.activeFocus })
        field.Window.window.update()
        frameWait.waitForRendering(field)
        for (let i = 0; i < key.length; ++i)
            keyClick(key[i])
        compare(field.text, key)
        verify(field.displayText.indexOf(key) < 0, field.displayText)
        compare(field.displayText.length, key.length)
        keyClick(Qt.Key_Return)
        testLog.stop()
        compare(app.saveLinkKeyCalls, [key])
        const lines = testLog.lines()
        for (let i = 0; i < lines.length; ++i)
            verify(lines[i].indexOf(key) < 0, lines[i])
    }

    function test_picture() {
        app.linkKeySource = "Credential Manager (KORVEL)"
        app.saveLinkKeyResult = "The key can't contain spaces."
        const field = child("linkKeyField")
        field.text = "with a space"
        mouseClick(child("saveKeyBtn"))
        const card = child("linkKeyCard")
        verify(child("saveKeyBtn").enabled)
        verify(child("saveKeyBtn").highlighted)
        card.Window.window.update()
        frameWait.waitForRendering(card)
        wait(300)
        const shot = shots.save(card, "about-linkkey-card")
        tryVerify(function () { return shot.done })
        verify(shot.ok)
    }
}
