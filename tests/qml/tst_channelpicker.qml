import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The TestCase item is never visible; the chooser is placed on a visible
// stage so that visibility bindings can be checked.
Item {
    id: stage
    width: 400
    height: 400

    TestCase {
        id: testCase
        name: "ChannelPicker"
        when: windowShown

        readonly property var three: [
            { id: "UCa", title: "alpha", handle: "@alpha", avatar: "", expired: false },
            { id: "UCb", title: "Bravo", handle: "", avatar: "", expired: true },
            { id: "UCc", title: "charlie", handle: "@charlie", avatar: "", expired: false },
        ]
        readonly property var other: ({ id: "__other", title: "Another channel", handle: "type its handle", letter: "+" })

        Component {
            id: pickerComp
            ChannelPicker { width: 300 }
        }
        Component {
            id: avatarComp
            ChannelPicker.Avatar {}
        }
        SignalSpy { id: pickedSpy; signalName: "picked" }

        function init() { Theme.accent = "#e954b5" }

        function make(props) {
            const p = createTemporaryObject(pickerComp, stage, props || {})
            verify(p)
            pickedSpy.clear()
            pickedSpy.target = p
            return p
        }

        function test_emptyList() {
            const p = make({ channels: [] })
            compare(p.indexOfCurrent(), -1)
            compare(p.currentIndex, -1)
            compare(p.count, 0)
            compare(p.displayText, "")
            const avatar = findChild(p, "currentAvatar")
            verify(avatar)
            compare(avatar.letterText, "?")
            verify(avatar.letterVisible)
        }

        function test_indexOfCurrent_data() {
            return [
                { tag: "empty current", current: "", extra: false, index: 0 },
                { tag: "unknown id", current: "UCzz", extra: false, index: 0 },
                { tag: "second", current: "UCb", extra: false, index: 1 },
                { tag: "third", current: "UCc", extra: false, index: 2 },
                { tag: "extra entry", current: "__other", extra: true, index: 3 },
                { tag: "extra not set", current: "__other", extra: false, index: 0 },
            ]
        }
        function test_indexOfCurrent(data) {
            const p = make({ channels: three, extra: data.extra ? other : null, current: data.current })
            compare(p.items.length, data.extra ? 4 : 3)
            compare(p.indexOfCurrent(), data.index)
            compare(p.currentIndex, data.index)
            compare(p.displayText, p.items[data.index].title)
        }

        function test_duplicateIdsShowTheFirst() {
            const p = make({ channels: [{ id: "x", title: "one" }, { id: "x", title: "two" }], current: "x" })
            compare(p.currentIndex, 0)
        }

        function test_followsCurrentAndTheList() {
            const p = make({ channels: three, current: "UCc" })
            compare(p.currentIndex, 2)
            p.current = "UCa"
            compare(p.currentIndex, 0)
            p.current = "UCb"
            p.channels = [three[1], three[0]]
            compare(p.currentIndex, 0)
            p.channels = [three[0], three[2]]
            compare(p.currentIndex, 0)
            compare(p.displayText, "alpha")
            // Neither a change of current nor of the list counts as a choice.
            compare(pickedSpy.count, 0)
        }

        function chooseRow(p, index) {
            p.popup.open()
            tryVerify(function () { return p.popup.opened })
            const view = p.popup.contentItem
            const row = view.itemAtIndex(index)
            verify(row, "no row " + index)
            compare(row.Accessible.name, "Channel " + p.items[index].title)
            mouseClick(row)
            tryVerify(function () { return !p.popup.visible })
        }

        function test_choiceWithoutStoringFallsBack() {
            const p = make({ channels: three, current: "UCa" })
            chooseRow(p, 2)
            compare(pickedSpy.count, 1)
            compare(pickedSpy.signalArguments[0][0], "UCc")
            // Nobody stored the choice: the combo shows `current` again, and
            // still follows it afterwards.
            compare(p.currentIndex, 0)
            p.current = "UCb"
            compare(p.currentIndex, 1)
        }

        function test_choiceStoredByTheUser() {
            const p = make({ channels: three, extra: other, current: "" })
            p.picked.connect(function (id) { p.current = id })
            chooseRow(p, 3)
            compare(pickedSpy.count, 1)
            compare(pickedSpy.signalArguments[0][0], "__other")
            compare(p.current, "__other")
            compare(p.currentIndex, 3)
            compare(findChild(p, "currentAvatar").letterText, "+")
        }

        function test_avatarLetter_data() {
            return [
                { tag: "first letter upper-cased", ch: { title: "alpha" }, letter: "A" },
                { tag: "own letter unchanged", ch: { title: "alpha", letter: "x" }, letter: "x" },
                { tag: "empty title", ch: { title: "" }, letter: "?" },
                { tag: "no title", ch: {}, letter: "?" },
                { tag: "markup is text", ch: { title: "<b>bold</b>" }, letter: "<" },
                { tag: "non-latin", ch: { title: "ébène" }, letter: "É" },
            ]
        }
        function test_avatarLetter(data) {
            const a = createTemporaryObject(avatarComp, stage, { ch: data.ch })
            compare(a.letterText, data.letter)
            verify(a.letterVisible)
        }

        function test_avatarSizes_data() {
            return [
                { tag: "26", size: 26, pixel: 12 },
                { tag: "28", size: 28, pixel: 13 },
                { tag: "32", size: 32, pixel: 14 },
            ]
        }
        function test_avatarSizes(data) {
            const a = createTemporaryObject(avatarComp, stage, { ch: { title: "a" }, size: data.size })
            compare(a.implicitWidth, data.size)
            compare(a.radius, data.size / 2)
            let label = null
            for (let i = 0; i < a.children.length; ++i)
                if (a.children[i].text !== undefined)
                    label = a.children[i]
            verify(label)
            compare(label.font.pixelSize, data.pixel)
            compare(label.textFormat, Text.PlainText)
            verify(Qt.colorEqual(a.color, Theme.accent))
            verify(Qt.colorEqual(label.color, Theme.accentText))
        }

        function test_avatarPicture() {
            // A picture that loads covers the letter.
            const ok = createTemporaryObject(avatarComp, stage, { ch: { title: "alpha", avatar: "image://appicon/x" } })
            tryCompare(ok, "imageStatus", Image.Ready)
            verify(!ok.letterVisible)

            // One that fails leaves the letter on the accent circle.
            const bad = createTemporaryObject(avatarComp, stage,
                                              { ch: { title: "bravo", avatar: "file:///nonexistent/avatar.png" } })
            tryCompare(bad, "imageStatus", Image.Error)
            verify(bad.letterVisible)
            compare(bad.letterText, "B")
        }

        function test_rowsShowHandleOnlyWhenGiven() {
            const p = make({ channels: three, current: "UCb" })
            p.popup.open()
            tryVerify(function () { return p.popup.opened })
            const view = p.popup.contentItem
            for (let i = 0; i < 3; ++i) {
                const row = view.itemAtIndex(i)
                const column = row.contentItem.children[1]
                const titleLabel = column.children[0], handleLabel = column.children[1]
                compare(titleLabel.text, three[i].title)
                compare(handleLabel.visible, three[i].handle !== "")
                verify(Qt.colorEqual(titleLabel.color, i === 1 ? Theme.accent : Theme.text))
            }
            p.popup.close()
        }
    }
}
