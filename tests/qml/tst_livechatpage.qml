import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "cards"

// The Live chat page in the settings window on the controller double, with
// doubles of the chat reader and of the connected accounts: which parts of
// the YouTube card each situation shows, what a channel pick, the source
// field and the key row store (and in which order), the status box and the
// Twitch card. The page on the real reader and keyring is tried by the
// controller tests.
TestCase {
    id: testCase
    name: "LiveChatPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: chatComp; ChatDouble {} }
    Component { id: accountsComp; FakeAccounts {} }
    // Accounts as they are before they offer the chat channel.
    Component {
        id: bareAccountsComp
        QtObject {
            property bool configured: true
            property var youtube: []
            readonly property bool youtubeConnected: youtube.length > 0
            function connectYoutube() {}
        }
    }
    TestShots { id: shots }

    readonly property var chA: ({ id: "UCa", title: "Alpha Plays", handle: "@alpha", avatar: "", expired: false })
    readonly property var chB: ({ id: "UCb", title: "Bravo", handle: "@bravo", avatar: "", expired: false })
    readonly property var chExpired: ({ id: "UCa", title: "Alpha Plays", handle: "@alpha", avatar: "", expired: true })

    property var win: null
    property var chat: null
    property var accounts: null

    // Doubles first, then the window on the Live chat page. `accountsProps`
    // null: no accounts; "bare": accounts without the chat channel.
    function openWith(accountsProps, chatProps) {
        if (win)
            win.hide()
        app.reset()
        chat = createTemporaryObject(chatComp, testCase, chatProps || {})
        chat.sourceWrites = []
        app.liveChat = chat
        if (accountsProps === "bare")
            accounts = createTemporaryObject(bareAccountsComp, testCase, { youtube: [chA] })
        else if (accountsProps)
            accounts = createTemporaryObject(accountsComp, testCase, accountsProps)
        else
            accounts = null
        if (accounts && accounts.calls !== undefined)
            accounts.calls = []
        app.accounts = accounts
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1040
        win.height = 720
        win.page = 6
        win.show()
        tryCompare(win, "visible", true)
        win.requestActivate()
        tryCompare(win, "active", true)
        frame()
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        app.reset()
    }

    function frame() {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    function page() {
        const p = findChild(win.contentItem, "liveChatPage")
        verify(p, "no Live chat page")
        return p
    }
    function child(name) {
        const item = findChild(page(), name)
        verify(item, "no " + name)
        return item
    }
    function rowLabel(row) { return row.children[0].children[0].text }
    function rowDescription(row) { return row.children[0].children[1].text }

    function chooseRow(index) {
        const p = child("chatPicker")
        p.popup.open()
        tryVerify(function () { return p.popup.opened })
        const row = p.popup.contentItem.itemAtIndex(index)
        verify(row, "no row " + index)
        mouseClick(row)
        tryVerify(function () { return !p.popup.visible })
    }
    function chooseOther() { chooseRow(child("chatPicker").items.length - 1) }

    function typeInto(field, text, select) {
        field.forceActiveFocus()
        tryVerify(function () { return field.activeFocus })
        frame()
        if (select)
            field.selectAll()
        if (text === "")
            keyClick(Qt.Key_Delete)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_layoutBySituation_data() {
        const auto = "From your connected channel"
        const manual = "Another channel's chat"
        return [
            { tag: "no accounts", accounts: null,
              row: false, offer: false, note: true, source: true, key: true },
            { tag: "accounts without the chat channel", accounts: "bare",
              row: false, offer: false, note: true, source: true, key: true },
            { tag: "no channel, configured", accounts: { configured: true },
              row: false, offer: true, note: true, source: true, key: true },
            { tag: "no channel, not configured", accounts: { configured: false },
              row: false, offer: false, note: true, source: true, key: true },
            { tag: "a channel, automatic", accounts: { youtube: [chA] },
              row: true, label: auto, offer: false, note: false, source: false, key: false },
            { tag: "a channel, automatic, key saved", accounts: { youtube: [chA] }, chat: { youtubeKeySaved: true },
              row: true, label: auto, offer: false, note: false, source: false, key: true },
            { tag: "a channel, stored source", accounts: { youtube: [chA] }, chat: { youtubeSource: "@other" },
              row: true, label: manual, offer: false, note: false, source: true, key: false },
            { tag: "a channel, stored source, key saved", accounts: { youtube: [chA] },
              chat: { youtubeSource: "@other", youtubeKeySaved: true },
              row: true, label: manual, offer: false, note: false, source: true, key: true },
            { tag: "a channel, other channel picked", accounts: { youtube: [chA, chB] }, pickOther: true,
              row: true, label: manual, offer: false, note: false, source: true, key: false },
            { tag: "an expired channel", accounts: { youtube: [chExpired] },
              row: true, label: auto, offer: false, note: false, source: false, key: false },
        ]
    }

    function test_layoutBySituation(data) {
        openWith(data.accounts, data.chat)
        if (data.pickOther)
            chooseOther()
        const row = child("chatChannelRow")
        compare(row.visible, data.row, "chat channel row")
        compare(child("connectOffer").visible, data.offer, "connect offer")
        compare(child("keyNote").visible, data.note, "key note")
        compare(child("ytSource").visible, data.source, "source field")
        compare(child("apiKeyRow").visible, data.key, "key row")
        if (data.row) {
            compare(rowLabel(row), data.label)
            compare(rowDescription(row), data.label === "From your connected channel"
                    ? "Chat from your live stream shows up by itself — no API key. Going live from Go Live uses that stream's chat."
                    : "Type its @handle or a live video link below. Your connected sign-in reads it — no API key.")
            const picker = child("chatPicker")
            compare(picker.Accessible.name, "Chat channel")
            compare(picker.implicitWidth, 300)
            compare(picker.displayText, data.label === "From your connected channel" ? "Alpha Plays" : "Other channel…")
        }
        if (data.note)
            compare(child("keyNote").text,
                    "Or use a free YouTube Data API key. The key is kept in " + PlatformText.credentialStore + ", not in settings.")
    }

    function test_openedWithAStoredSource() {
        openWith({ youtube: [chA, chB], chatChannel: "UCb" }, { youtubeSource: "@other" })
        const picker = child("chatPicker")
        compare(picker.items.length, 3)
        const extra = picker.items[2]
        compare(extra.id, "__other")
        compare(extra.title, "Other channel…")
        compare(extra.handle, "@handle or a live video link")
        compare(extra.letter, "@")
        compare(picker.currentIndex, 2)
        compare(child("ytSource").text, "@other")
        compare(child("ytSource").placeholderText, "@handle, channel ID (UC…) or live video link")
    }

    function test_pickingAChannelClearsTheSourceFirst() {
        openWith({ youtube: [chA, chB], chatChannel: "UCa" }, { youtubeSource: "@other" })
        const order = []
        chat.youtubeSourceChanged.connect(function () { order.push("source " + chat.youtubeSource) })
        accounts.chatChannelChanged.connect(function () { order.push("channel " + accounts.chatChannel) })
        chooseRow(1)
        compare(order, ["source ", "channel UCb"])
        compare(chat.youtubeSource, "")
        compare(accounts.chatChannel, "UCb")
        verify(!child("ytSource").visible)
        compare(rowLabel(child("chatChannelRow")), "From your connected channel")
        compare(child("chatPicker").displayText, "Bravo")
    }

    function test_pickingTheCurrentChannelStoresNothing() {
        openWith({ youtube: [chA, chB], chatChannel: "UCa" })
        chooseRow(0)
        compare(chat.sourceWrites, [])
        compare(accounts.calls, [])
        compare(child("chatPicker").displayText, "Alpha Plays")
    }

    function test_otherChannelWithoutASource() {
        openWith({ youtube: [chA] })
        chooseOther()
        const field = child("ytSource")
        verify(field.visible)
        compare(field.text, "")
        compare(chat.sourceWrites, [])
        compare(accounts.calls, [])
        compare(child("chatPicker").displayText, "Other channel…")
        // Another pick of the same entry changes nothing either.
        chooseOther()
        compare(chat.sourceWrites, [])
        verify(field.visible)
    }

    function test_sourceFieldStoresTrimmedText_data() {
        return [
            { tag: "no accounts", accounts: null, back: false },
            { tag: "a channel, manual through the source", accounts: { youtube: [chA] }, source: "@before", back: true },
            { tag: "a channel, other channel picked", accounts: { youtube: [chA] }, pickOther: true, back: false },
        ]
    }

    function test_sourceFieldStoresTrimmedText(data) {
        openWith(data.accounts, { youtubeSource: data.source || "" })
        chat.sourceWrites = []
        if (data.pickOther)
            chooseOther()
        const field = child("ytSource")
        typeInto(field, "  @handle  ", true)
        compare(chat.sourceWrites, [], "nothing stored while typing")
        keyClick(Qt.Key_Return)
        compare(chat.sourceWrites, ["@handle"])
        compare(field.text, "@handle")
        // Confirmed again with spaces around the stored text: nothing new
        // stored, the field shows the stored form.
        typeInto(field, " @handle ", true)
        keyClick(Qt.Key_Return)
        compare(chat.sourceWrites, ["@handle"])
        compare(field.text, "@handle")
        // Emptied and confirmed: stored empty; with a channel and no pick
        // of "Other channel…" the page is automatic again.
        typeInto(field, "", true)
        keyClick(Qt.Key_Return)
        compare(chat.sourceWrites, ["@handle", ""])
        compare(field.visible, !data.back)
        if (data.accounts)
            compare(rowLabel(child("chatChannelRow")), data.back ? "From your connected channel" : "Another channel's chat")
    }

    function test_sourceStoredWhenTheFieldLosesFocus() {
        openWith(null)
        const field = child("ytSource")
        typeInto(field, "not a source!", false)
        child("ytKey").forceActiveFocus()
        tryVerify(function () { return !field.activeFocus })
        compare(chat.sourceWrites, ["not a source!"])
    }

    function test_saveKeyNeedsAKey_data() {
        return [
            { tag: "empty", key: "", enabled: false },
            { tag: "spaces", key: "   ", enabled: false },
            { tag: "one character", key: "k", enabled: true },
            { tag: "spaces around", key: " k ", enabled: true },
        ]
    }

    function test_saveKeyNeedsAKey(data) {
        openWith(null)
        const save = child("saveKey")
        typeInto(child("ytKey"), data.key, true)
        compare(child("ytKey").text, data.key)
        compare(save.enabled, data.enabled)
        verify(save.highlighted)
    }

    function test_saveThenRemoveTheKey() {
        openWith(null)
        const field = child("ytKey")
        const remove = child("removeKey")
        compare(field.echoMode, TextInput.Password)
        compare(field.placeholderText, "YouTube Data API key")
        verify(!remove.visible)
        typeInto(field, "k", true)
        verify(field.displayText.indexOf("k") < 0, "the key shows")
        mouseClick(child("saveKey"))
        compare(chat.keyCalls, ["k"])
        compare(field.text, "")
        compare(field.placeholderText, "API key saved (type to replace)")
        verify(remove.visible)
        verify(remove.flat)
        mouseClick(remove)
        compare(chat.keyCalls, ["k", ""])
        compare(field.placeholderText, "YouTube Data API key")
        verify(!remove.visible)
    }

    function test_refusedSaveKeepsTheKey() {
        openWith(null, { keyAnswer: false })
        const field = child("ytKey")
        typeInto(field, "k-that-is-refused", true)
        mouseClick(child("saveKey"))
        compare(chat.keyCalls, ["k-that-is-refused"])
        compare(field.text, "k-that-is-refused")
        compare(field.placeholderText, "YouTube Data API key")
        verify(!child("removeKey").visible)
        verify(!child("statusBox").visible, "a message")
    }

    function test_statusBox_data() {
        return [
            { tag: "empty", status: "", shown: false },
            { tag: "a status", status: "YouTube: use @handle, a channel ID (UC…) or a live video link.", shown: true },
            { tag: "markup", status: "YouTube: <b>Chan</b> · Twitch: <i>x</i>", shown: true },
        ]
    }

    function test_statusBox(data) {
        openWith(null, { status: data.status })
        const box = child("statusBox")
        compare(box.visible, data.shown)
        if (!data.shown)
            return
        const label = child("chatStatus")
        compare(label.text, data.status)
        compare(label.textFormat, Text.PlainText)
        compare(label.font.pixelSize, 14)
        compare(String(label.color), String(Theme.accentSoft))
        compare(box.height, label.height + 24)
        compare(box.radius, 12)
        compare(box.border.width, 1)
        fuzzyCompare(box.color.r, Theme.accent.r, 0.01)
        fuzzyCompare(box.color.b, Theme.accent.b, 0.01)
        fuzzyCompare(box.color.a, 0.10, 0.01)
        fuzzyCompare(box.border.color.g, Theme.accent.g, 0.01)
        fuzzyCompare(box.border.color.a, 0.4, 0.01)
        compare(label.x, 14)
        compare(box.width - label.width - label.x, 14)
        // The status follows the reader, and an emptied one hides the box.
        chat.status = ""
        verify(!box.visible)
    }

    function test_expiredChannelThenLastChannelGone() {
        openWith({ youtube: [chExpired] })
        verify(child("chatChannelRow").visible)
        compare(rowLabel(child("chatChannelRow")), "From your connected channel")
        verify(!child("ytSource").visible)
        accounts.disconnectYoutube("UCa")
        verify(!child("chatChannelRow").visible)
        verify(child("connectOffer").visible)
        verify(child("keyNote").visible)
        verify(child("ytSource").visible)
        verify(child("apiKeyRow").visible)
    }

    function test_connectYoutubeOpensTheAccountsPage() {
        openWith({ configured: true })
        const button = child("chatConnect")
        compare(button.text, "Connect YouTube")
        compare(button.Accessible.name, "Connect YouTube for chat")
        verify(button.highlighted)
        compare(child("connectNote").text, "Connect YouTube and your chat shows up by itself — no API key to make.")
        mouseClick(button)
        compare(win.page, 13)
        verify(findChild(win.contentItem, "accountsPage"), "no Connected accounts page")
    }

    function test_twitchCardAndClosingNote() {
        openWith(null)
        const logo = child("twitchLogo")
        compare(logo.source.toString().endsWith("res/icons/brand-twitch.svg"), true)
        compare(logo.sourceSize, Qt.size(72, 72))
        compare(logo.width, 36)
        compare(logo.height, 36)
        compare(logo.opacity, 0.85)
        tryCompare(logo, "status", Image.Ready)
        compare(child("twitchNote").text, "Twitch chat on your game is coming soon.")
        const soon = child("twSoon")
        compare(soon.text, "SOON")
        compare(soon.font.pixelSize, 11)
        verify(soon.font.bold)
        compare(String(soon.color), String(Theme.accentSoft))
        const tag = soon.parent
        compare(tag.height, 20)
        fuzzyCompare(tag.width, soon.implicitWidth + 12, 1)
        compare(tag.radius, 6)
        fuzzyCompare(tag.color.a, 0.16, 0.01)
        compare(child("closingNote").text, "Turn the Chat card on from the Overlays page or the status bar.")
        // The frame: 36 px in from the left, 72 px narrower than the view.
        const column = child("pageColumn")
        compare(column.x, 36)
        compare(column.width, page().availableWidth - 72)
        compare(column.spacing, 18)
    }

    function shot(name) {
        frame()
        const saved = shots.save(page(), name)
        tryVerify(function () { return saved.done }, 5000, name)
        verify(saved.ok, name)
    }

    function test_grabs() {
        openWith(null, { status: "YouTube: connect YouTube in Settings › Connected accounts, or add an API key in Settings › Live chat." })
        shot("livechat-no-accounts")
        openWith({ configured: true })
        shot("livechat-no-channel")
        openWith({ youtube: [chA, chB] })
        shot("livechat-channel-automatic")
        openWith({ youtube: [chA] }, { youtubeSource: "@other", youtubeKeySaved: true, status: "YouTube: Other Channel" })
        shot("livechat-channel-manual")
    }
}
