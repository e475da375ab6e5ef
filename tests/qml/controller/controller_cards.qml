import QtQuick
import QtTest
import Korvel
import "../cards"

// The card set on the real controller: what a drag stores survives the trip
// through the settings file, where every value becomes text.
TestCase {
    id: testCase
    name: "RealControllerCards"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: micC; DesignCard { implicitWidth: 320; implicitHeight: 110 } }
    Component { id: statsHostComp; CardHost { content: statsC } }
    Component { id: statsC; StatsCard {} }
    Component { id: keysHostComp; CardHost { content: keysC } }
    Component { id: keysC; KeysCard {} }
    Component { id: aimHostComp; CardHost { content: aimC } }
    Component { id: aimC; AimCard {} }
    Component { id: padHostComp; CardHost { content: padC } }
    Component { id: padC; ControllerCard {} }
    Component { id: zoomHostComp; CardHost { content: zoomC } }
    Component { id: zoomC; ZoomCard {} }
    Component { id: chatHostComp; CardHost { content: chatC } }
    Component { id: chatC; ChatCard {} }

    function frame(set, id) {
        for (let i = 0; i < set.children.length; ++i) {
            if (set.children[i].cardId === id)
                return set.children[i]
        }
        return null
    }

    function test_droppedCardAfterTheSettingsFile() {
        app.resetOverlayLayout()
        const first = createTemporaryObject(setComp, testCase, { contents: { mic: micC } })
        const mic = frame(first, "mic")
        verify(mic.shown)
        mic.setOn(true)
        const from = Qt.point(mic.x + 20, mic.y + 20)
        mousePress(first, from.x, from.y)
        mouseMove(first, from.x + 413, from.y - 271, -1, Qt.LeftButton)
        mouseRelease(first, from.x + 413, from.y - 271)
        const dropped = Qt.point(mic.x, mic.y)
        verify(dropped.x > 16 && dropped.y < 720 - 16 - mic.height)
        first.destroy()
        wait(0)

        verify(settingsStore.readBack())
        compare(typeof app.overlayValue("mic_x", 0), "string")
        compare(typeof app.overlayValue("mic_on", true), "string")
        const second = createTemporaryObject(setComp, testCase, { contents: { mic: micC } })
        const again = frame(second, "mic")
        verify(again.shown)
        compare(again.x, dropped.x)
        compare(again.y, dropped.y)
        app.resetOverlayLayout()
    }

    // The real statistics source counts the shown copies of its card: on
    // while one is shown, off once none is, also when a shown one is
    // destroyed.
    function test_statsCardUsers() {
        const stats = app.stats
        verify(stats)
        verify(!stats.enabled)
        const one = createTemporaryObject(statsHostComp, testCase, { active: true })
        const two = createTemporaryObject(statsHostComp, testCase, { active: true })
        verify(stats.enabled)
        one.active = false
        verify(stats.enabled)
        two.active = false
        verify(!stats.enabled)
        two.active = true
        verify(stats.enabled)
        two.destroy()
        tryVerify(function () { return !stats.enabled })
        // A sample was taken when it was switched on: the figures left -1.
        verify(stats.memTotal > 0)
        const card = one.body
        compare(findChild(findChild(card, "ramRow"), "value").text,
                qsTr("%1 / %2 GB").arg(stats.memUsed.toFixed(1)).arg(stats.memTotal.toFixed(0)))
    }

    // The keys and aim cards share the real input monitor: it listens while
    // either is shown, and the keys card hands it the chat setting as text
    // comes back from the settings file.
    function test_inputCardsUsers() {
        const keys = app.keys
        verify(keys)
        verify(!keys.enabled)
        app.setOverlayValue("keys_chat_hide", false)
        verify(settingsStore.readBack())
        const card = createTemporaryObject(keysHostComp, testCase, { active: true })
        const aim = createTemporaryObject(aimHostComp, testCase, { active: true })
        verify(keys.enabled)
        verify(!keys.chatHide)
        card.active = false
        verify(keys.enabled)
        aim.destroy()
        tryVerify(function () { return !keys.enabled })
        compare(findChild(card.body, "figure").text, "00")
        app.setOverlayValue("keys_chat_hide", true)
        verify(keys.chatHide)
    }

    // Several controller cards share the real gamepad reader, which polls
    // while one is shown and stops with the last, also when a shown one is
    // destroyed.
    function test_controllerCardUsers() {
        const pad = app.gamepad
        verify(pad)
        verify(!pad.enabled)
        const one = createTemporaryObject(padHostComp, testCase, { active: true })
        const two = createTemporaryObject(padHostComp, testCase, { active: false })
        verify(pad.enabled)
        two.active = true
        one.active = false
        verify(pad.enabled)
        one.active = true
        two.destroy()
        wait(0)
        verify(pad.enabled)
        one.active = false
        verify(!pad.enabled)
        // No controller here and the Link's pad idle: the card waits dimmed.
        compare(one.body.controller, null)
        verify(!one.body.linkActive)
        verify(Math.abs(one.body.opacity - 0.315) < 1e-6)
    }

    // The zoom card reads its options back from the settings file, where
    // they are text; without a game it asks for one and its view is off.
    function test_zoomCardAfterTheSettingsFile() {
        app.setOverlayValue("zoom_level", 2.5)
        app.setOverlayValue("zoom_shape", "square")
        app.setOverlayValue("zoom_reticle", false)
        verify(settingsStore.readBack())
        compare(app.overlayValue("zoom_level", 3), "2.5")
        compare(app.overlayValue("zoom_reticle", true), "false")
        const host = createTemporaryObject(zoomHostComp, testCase, { active: true })
        const card = host.body
        compare(card.zoom, 2.5)
        compare(findChild(card, "zoomLabel").text, "2.5×")
        compare(card.shape, "square")
        compare(card.reticle, false)
        // A change in settings reaches the card at once.
        app.setOverlayValue("zoom_reticle", true)
        compare(card.reticle, true)
        verify(!app.attached)
        compare(findChild(card, "zoomStatus").text, "Attach a game to zoom")
        compare(findChild(card, "zoomView").active, false)
        app.setOverlayValue("zoom_level", "3")
        app.setOverlayValue("zoom_shape", "round")
    }

    // The chat card on the controller's live chat reader: shown, it starts
    // the reader (no source set: the reader says where to add one) and
    // waits for messages with a red dot; hidden, it stops the reader.
    function test_chatCardOnTheReader() {
        verify(app.liveChat)
        compare(app.liveChat.running, false)
        const host = createTemporaryObject(chatHostComp, testCase, { active: true })
        const card = host.body
        verify(card)
        compare(card.chat, app.liveChat)
        compare(app.liveChat.running, true)
        compare(card.messages.length, 0)
        verify(findChild(card, "chatWaiting").visible)
        compare(findChild(card, "chatStatus").text,
                "Add a YouTube channel or Twitch channel in Settings › Live chat.")
        verify(findChild(card, "chatStatus").visible)
        compare(findChild(card, "chatLiveDot").color, "#ff4e45")
        host.active = false
        compare(app.liveChat.running, false)
        compare(findChild(card, "chatLiveDot").color, Theme.textMuted)
        host.active = true
        compare(app.liveChat.running, true)
        host.destroy()
        tryCompare(app.liveChat, "running", false)
    }

    // The Link's cards and the reactions on the real Link, which is off:
    // no size (so no input rectangle), no reaction; the set loads them without
    // an error.
    function test_linkCardsWhileTheLinkIsOff() {
        verify(app.link)
        compare(app.link.active, false)
        app.resetOverlayLayout()
        app.setOverlayValue("net_on", true)
        const screen = createTemporaryObject(setComp, testCase)
        const mirror = createTemporaryObject(setComp, testCase, { interactive: false })
        for (const set of [screen, mirror]) {
            for (const id of ["link", "net"]) {
                const f = frame(set, id)
                verify(f && f.body, id)
                compare(f.body.linkOn, false, id)
                compare([f.width, f.height], [0, 0], id)
            }
        }
        const column = findChild(mirror, "reactions")
        verify(column.item)
        compare(column.item.live, 0)
        compare(column.item.burstTotal, 0)
        app.setOverlayValue("net_on", false)
    }
}
