import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtTest
import Korvel

// The rows, cards and panels of the settings pages, laid out in a column as
// wide as a page's.
TestCase {
    id: testCase
    name: "SettingComponents"
    when: windowShown
    // The components' visibility is part of what is tested.
    visible: true
    width: 780
    height: 900

    TestShots { id: shots }

    Rectangle {
        id: page
        // The page area of the settings window at its default size.
        width: 780
        height: 900
        color: Theme.bg
        Material.theme: Material.Dark
        Material.accent: Theme.accent

        ColumnLayout {
            id: column
            x: 36
            width: page.width - 72
            spacing: 18
        }
    }

    function init() {
        app.reset()
    }

    function make(qml) {
        const item = createTemporaryQmlObject("import QtQuick; import QtQuick.Controls; import QtQuick.Layouts; import Korvel; " + qml, column)
        verify(item, qml)
        return item
    }

    function settle(item) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        frameWait.waitForRendering(item)
        wait(0)
    }

    function test_cardWithoutHeadingStartsItsContentAt20() {
        const card = make("Card { Rectangle { objectName: 'first'; implicitHeight: 30; Layout.fillWidth: true } }")
        settle(card)
        const first = findChild(card, "first")
        compare(first.mapToItem(card, 0, 0).y, 20)
        compare(first.mapToItem(card, 0, 0).x, 20)
        compare(card.implicitHeight, 30 + 40)
        compare(card.radius, Theme.radiusCard)
        compare(card.border.color, Theme.border)
    }

    function test_headingIsUpperCasedAfterFilling() {
        const card = make("Card { property string who: 'pixel 9'; heading: qsTr('Phone %1').arg(who) }")
        const title = card.children[0].children[0]
        compare(title.text, "PHONE PIXEL 9")
        compare(title.font.pixelSize, 12)
        compare(String(title.color), String(Theme.accentSoft))
        card.who = "tab"
        compare(title.text, "PHONE TAB")
    }

    function test_rowWithoutDescriptionCentresItsName() {
        const row = make("SettingRow { label: 'Show cards'; Switch { objectName: 'sw' } }")
        settle(row)
        const sw = findChild(row, "sw")
        const name = row.children[0].children[0]
        const caption = row.children[0].children[1]
        verify(!caption.visible)
        const nameCentre = name.mapToItem(row, 0, name.height / 2).y
        const swCentre = sw.mapToItem(row, 0, sw.height / 2).y
        verify(Math.abs(nameCentre - swCentre) <= 1, nameCentre + " vs " + swCentre)
        // The control sits at the right edge with its own size.
        compare(sw.mapToItem(row, sw.width, 0).x, row.width)
        compare(sw.width, sw.implicitWidth)
    }

    function test_rowWithoutControl() {
        const row = make("SettingRow { label: 'Version'; description: 'KORVEL 1.4.0' }")
        settle(row)
        const slot = row.children[1]
        compare(slot.implicitWidth, 0)
        verify(row.children[0].children[1].visible)
        compare(row.children[0].width, row.width - 16)
    }

    function test_longNamesWrapBesideAControlThatKeepsItsSize() {
        const longText = "A very long setting name that cannot possibly fit on one line beside its control in a narrow card"
        const row = make("SettingRow { label: '" + longText + "'; description: '" + longText + " — " + longText + "'; "
                         + "ComboBox { objectName: 'combo'; implicitWidth: 240; model: ['a', 'b'] } }")
        settle(row)
        const combo = findChild(row, "combo")
        const name = row.children[0].children[0]
        verify(name.lineCount > 1, "lines " + name.lineCount)
        verify(row.children[0].children[1].lineCount > 1)
        compare(combo.width, 240)
        compare(combo.mapToItem(row, combo.width, 0).x, row.width)
        verify(name.mapToItem(row, name.width, 0).x <= row.width - 240 - 16 + 0.5)
        // Centred vertically against the taller text.
        const comboCentre = combo.mapToItem(row, 0, combo.height / 2).y
        verify(Math.abs(comboCentre - row.height / 2) <= 1)
    }

    function test_dividerWithItsRowsConditionLeavesNoGap() {
        const card = make("Card { id: c; property bool extra: true; heading: 'Recordings'; "
                          + "SettingRow { label: 'One' } "
                          + "Divider { objectName: 'div'; visible: c.extra } "
                          + "SettingRow { objectName: 'two'; label: 'Two'; visible: c.extra } }")
        settle(card)
        const div = findChild(card, "div")
        const two = findChild(card, "two")
        compare(div.height, 1)
        compare(div.opacity, 0.7)
        const full = card.implicitHeight
        card.extra = false
        settle(card)
        compare(card.implicitHeight, full - two.implicitHeight - 1 - 2 * 14)
    }

    function test_kpiBottomLineOrBar_data() {
        return [
            { tag: "default", frac: -1, bar: false, fill: 0 },
            { tag: "empty", frac: 0, bar: true, fill: 0 },
            { tag: "half", frac: 0.5, bar: true, fill: 0.5 },
            { tag: "over", frac: 1.4, bar: true, fill: 1 },
        ]
    }
    function test_kpiBottomLineOrBar(data) {
        const kpi = make("Kpi { label: 'Bitrate'; unit: 'Mbps'; sub: 'of 12'; barFrac: " + data.frac + " }")
        settle(kpi)
        const fill = findChild(kpi, "kpiBarFill")
        const track = fill.parent
        compare(track.visible, data.bar)
        const col = track.parent
        const subLabel = col.children[col.children.length - 1]
        compare(subLabel.visible, !data.bar)
        compare(subLabel.text, "of 12")
        tryCompare(fill, "width", track.width * data.fill)
        // The value left at its default.
        compare(col.children[1].children[0].text, "—")
        compare(kpi.implicitHeight, 86)
    }

    function test_monitorPanelWithoutHeaderGivesTheBodyEverything() {
        const panel = make("MonitorPanel { showHeader: false; implicitHeight: 160; "
                           + "Rectangle { objectName: 'drawing'; anchors.fill: parent; color: 'red' } }")
        settle(panel)
        const drawing = findChild(panel, "drawing")
        compare(drawing.width, panel.width - 24)
        compare(drawing.height, panel.height - 24)
        compare(drawing.mapToItem(panel, 0, 0).y, 12)

        const withHeader = make("MonitorPanel { title: 'Frame rate'; rightText: '<b>60</b> fps'; "
                                + "Rectangle { objectName: 'drawing2'; anchors.fill: parent } }")
        settle(withHeader)
        const d2 = findChild(withHeader, "drawing2")
        verify(d2.height < withHeader.height - 24)
    }

    function test_gameSizeRowFollowsTheController() {
        const row = make("GameSizeRow {}")
        settle(row)
        const buttons = []
        const walk = function (item) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c instanceof Button)
                    buttons.push(c)
                walk(c)
            }
        }
        walk(row)
        compare(buttons.map(function (b) { return b.text }),
                ["HD  1280×720", "FHD  1920×1080", "QHD  2560×1440", "4K  3840×2160", "Original"])
        compare(buttons.map(function (b) { return b.Accessible.name }),
                ["Resize game window to 1280x720", "Resize game window to 1920x1080",
                 "Resize game window to 2560x1440", "Resize game window to 3840x2160", "Restore game window size"])
        compare(row.label, "Game window size")
        compare(row.description, "Attach to a game first.")
        for (let i = 0; i < 5; ++i)
            verify(!buttons[i].enabled, buttons[i].text)

        app.gameSizeText = "1280×720"
        app.attached = true
        verify(row.description.startsWith("Now 1280×720. Windowed and borderless games"))
        for (let j = 0; j < 4; ++j)
            verify(buttons[j].enabled)
        verify(!buttons[4].enabled)
        verify(buttons[4].flat)
        buttons[1].clicked()
        compare(app.resizeCalls, [[1920, 1080]])
        app.gameResized = true
        verify(buttons[4].enabled)
        buttons[4].clicked()
        compare(app.restoreCount, 1)
        // A size that cannot be read leaves %1 empty.
        app.gameSizeText = ""
        verify(row.description.startsWith("Now . Windowed"))
    }

    function test_sampleCardPicture() {
        const card = make("Card { heading: 'Recordings and screenshots'; "
                          + "Caption { text: 'Where files go and how they look.' } "
                          + "SettingRow { label: 'Show cards'; description: 'Cards on the game.'; Switch { checked: true } } "
                          + "Divider {} "
                          + "SettingRow { label: 'Quality'; ComboBox { implicitWidth: 240; model: ['High', 'Low'] } } "
                          + "Divider {} "
                          + "SettingRow { label: 'Saved to'; description: 'A row that only informs.' } } ")
        const sizeCard = make("Card { heading: 'How friends play'; GameSizeRow {} }")
        const kpis = make("RowLayout { spacing: 10; Layout.fillWidth: true; "
                          + "Kpi { label: 'FPS'; value: '60'; unit: 'fps'; sub: 'steady' } "
                          + "Kpi { label: 'Bitrate'; value: '8.2'; unit: 'Mbps'; barFrac: 0.7 } "
                          + "Kpi { label: 'Latency' } }")
        settle(card)
        wait(400)
        const shot = shots.save(page, "settings-components")
        tryVerify(function () { return shot.done })
        verify(shot.ok)
    }
}
