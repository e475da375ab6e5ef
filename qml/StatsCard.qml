// The PC's load on the game: processor, graphics, memory and network, read
// from app.stats. The source measures only while someone shows it, so the
// card is one of its users while it is shown.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: card

    property bool active: false
    readonly property QtObject st: app.stats || null

    function pct(v) {
        return v < 0 ? "–" : Number(v).toFixed(0) + "%"
    }
    function mbps(v) {
        if (v < 0)
            return "–"
        return v < 10 ? Number(v).toFixed(1) : Number(v).toFixed(0)
    }
    function load(v) {
        if (v > 90)
            return Theme.danger
        if (v > 75)
            return Theme.warning
        return Theme.accent
    }
    // A missing source reads like one that has measured nothing yet.
    function fig(name) {
        return card.st ? card.st[name] : -1
    }

    readonly property real memUsed: fig("memUsed")
    readonly property real memTotal: fig("memTotal")

    // It redraws on steps of its own (the source measures every second): on
    // the game it is drawn in a window of its own, so that its steps leave
    // the rest of the overlay undrawn.
    readonly property bool ownWindow: true
    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 18
    radius: 10
    color: Qt.rgba(20 / 255, 26 / 255, 34 / 255, 0.88)
    border.width: 1
    border.color: Theme.border

    onActiveChanged: app.use(card.st, card, card.active)
    Component.onDestruction: app.use(card.st, card, false)

    component StatRow: RowLayout {
        property url icon
        property string label
        property string value
        property color valueColor: Theme.text

        Layout.fillWidth: true
        spacing: 8

        Image {
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
            sourceSize: Qt.size(30, 30)
            source: parent.icon
        }
        Text {
            Layout.preferredWidth: 90
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textMuted
        }
        Text {
            objectName: "value"
            Layout.fillWidth: true
            Layout.minimumWidth: 70
            horizontalAlignment: Text.AlignRight
            text: parent.value
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: true
            color: parent.valueColor
        }
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: card.width - 24
        spacing: 3

        StatRow {
            objectName: "cpuRow"
            icon: "res/icons/queue.svg"
            label: qsTr("CPU")
            value: card.pct(card.fig("cpu"))
            valueColor: card.load(card.fig("cpu"))
        }
        StatRow {
            objectName: "gpuRow"
            icon: "res/icons/fps.svg"
            label: qsTr("GPU")
            value: card.pct(card.fig("gpu"))
            valueColor: card.load(card.fig("gpu"))
        }
        StatRow {
            objectName: "ramRow"
            icon: "res/icons/latency.svg"
            label: qsTr("RAM")
            value: card.memTotal < 0 ? "–"
                                     : qsTr("%1 / %2 GB").arg(Number(card.memUsed).toFixed(1))
                                                         .arg(Number(card.memTotal).toFixed(0))
            valueColor: card.load(card.memTotal > 0 ? card.memUsed * 100 / card.memTotal : -1)
        }
        StatRow {
            objectName: "downRow"
            icon: "res/icons/bitrate.svg"
            label: qsTr("Net ↓ Mbps")
            value: card.mbps(card.fig("netDown"))
            valueColor: Theme.success
        }
        StatRow {
            objectName: "upRow"
            icon: "res/icons/bitrate.svg"
            label: qsTr("Net ↑ Mbps")
            value: card.mbps(card.fig("netUp"))
            valueColor: Theme.success
        }
    }
}
