import QtQuick
import QtQuick.Controls
import Qt.labs.settings
import Korvel
import "StudioModel.js" as StudioModel

// The level meter at the stage's right edge: L and R bars with a peak tick
// each, the clip lights, a dB scale, the source button and the peak readout
// (the compact layout keeps the bars and the lights). It reads the page it
// is handed and changes nothing but its one setting, the source.
Item {
    id: m

    required property var page
    property bool compact: false

    readonly property var studio: page ? page.studio : null
    readonly property string source: StudioModel.meterSource(prefs.meter)
    readonly property var scale: StudioModel.kMeterScale

    property real dl: -90
    property real dr: -90
    property real hl: -90
    property real hr: -90
    property real hlAt: 0
    property real hrAt: 0
    property bool clipL: false
    property bool clipR: false
    property real lastTick: 0
    readonly property real readout: Math.max(hl, hr)

    Settings {
        id: prefs
        category: "studio"
        property string meter: "mix"
    }

    function frac(db) { return StudioModel.frac(db) }
    function toDb(v) { return StudioModel.toDb(v) }
    // The names the page shows for the file's lanes.
    function laneNames() {
        const w = page ? page.waves : null
        const n = w && Array.isArray(w.lanes) ? w.lanes.length : 0
        const names = []
        for (let k = 0; k < n; ++k)
            names.push(page.rowName({ kind: "source", k: k }))
        return names
    }
    function lanePeak(name, ch, ms) {
        const w = page ? page.waves : null
        const names = laneNames()
        if (name === "") {
            let sum = 0
            for (let k = 0; k < names.length; ++k)
                sum += StudioModel.lanePeak(w, k, ch, ms)
            return Math.min(1, sum)
        }
        return StudioModel.lanePeak(w, StudioModel.meterLane(name === "Game" ? "game" : "mic", w, names), ch, ms)
    }
    function sample() {
        const engine = studio
        const t = StudioModel.meterTargets({
            playing: page.playing === true,
            pos: page.player ? page.player.position : 0,
            source: source,
            mixUrl: page.mixUrl,
            meterAt: engine ? function (ms, w) { return engine.meterAt(ms, w) } : null,
            waves: page.waves,
            names: laneNames()
        })
        const st = StudioModel.meterTick({ dl: dl, dr: dr, hl: hl, hr: hr, hlAt: hlAt, hrAt: hrAt, clipL: clipL,
                                           clipR: clipR, lastTick: lastTick }, t, Date.now())
        dl = st.dl
        dr = st.dr
        hl = st.hl
        hr = st.hr
        hlAt = st.hlAt
        hrAt = st.hrAt
        clipL = st.clipL
        clipR = st.clipR
        lastTick = st.lastTick
    }
    function pick(v) {
        prefs.meter = v
    }
    function clearLatches() {
        clipL = false
        clipR = false
    }

    onSourceChanged: {
        clearLatches()
        hl = -90
        hr = -90
    }

    Timer {
        id: tick
        objectName: "meterTick"
        interval: 33
        repeat: true
        running: m.visible && (!!m.page && m.page.playing === true || m.dl > -89 || m.dr > -89 || m.hl > -89 || m.hr > -89)
        onTriggered: m.sample()
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: StudioModel.meterName(source, hl, hr)

    HoverHandler {
        id: meterHover
    }
    ToolTip.visible: compact && meterHover.hovered
    ToolTip.delay: 400
    ToolTip.text: qsTr("Mix level L/R · peak %1").arg(StudioModel.meterTipPeak(readout))

    Column {
        anchors.fill: parent
        spacing: m.compact ? 6 : 8

        Rectangle {
            id: srcButton
            objectName: "meterSource"
            visible: !m.compact
            anchors.horizontalCenter: parent.horizontalCenter
            width: srcLabel.implicitWidth + 18
            height: 24
            radius: 7
            color: srcMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
            border.color: Theme.border
            border.width: 1

            Text {
                id: srcLabel
                anchors.centerIn: parent
                text: (m.source === "game" ? qsTr("Game") : m.source === "mic" ? qsTr("Mic") : qsTr("Mix")) + " \u25be"
                font.pixelSize: 11
                font.weight: Font.Bold
                color: Theme.text
            }
            MouseArea {
                id: srcMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: srcPop.opened ? srcPop.close() : srcPop.open()
            }
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Meter source")
            Accessible.onPressAction: m.pick(StudioModel.nextMeterSource(m.source))

            Popup {
                id: srcPop
                objectName: "meterSourceList"
                y: srcButton.height + 6
                x: srcButton.width - 214
                width: 214
                padding: 6
                background: Rectangle {
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.border
                    border.width: 1
                }
                contentItem: Column {
                    spacing: 2
                    Repeater {
                        model: [
                            { value: "mix", title: qsTr("Mix"), text: qsTr("What you hear: every lane and layer"), tint: Theme.text },
                            { value: "game", title: qsTr("Game"), text: qsTr("The game lane from the file"), tint: "#5b8cff" },
                            { value: "mic", title: qsTr("Mic"), text: qsTr("The mic lane from the file"), tint: "#ffb648" }
                        ]
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            readonly property bool on: modelData.value === m.source
                            objectName: "meterSource_" + modelData.value
                            width: 202
                            height: 46
                            radius: 8
                            color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                      : itMouse.containsMouse ? Theme.surfaceHover : "transparent"
                            Rectangle {
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 4
                                height: 22
                                radius: 2
                                color: row.modelData.tint
                            }
                            Column {
                                x: 24
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 1
                                Text {
                                    text: row.modelData.title
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                }
                                Text {
                                    text: row.modelData.text
                                    font.pixelSize: 11
                                    color: Theme.textMuted
                                }
                            }
                            Text {
                                visible: row.on
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\u2713"
                                font.pixelSize: 14
                                font.weight: Font.Bold
                                color: Theme.accent
                            }
                            MouseArea {
                                id: itMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: {
                                    m.pick(row.modelData.value)
                                    srcPop.close()
                                }
                            }
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("Meter source ") + row.modelData.title
                            Accessible.onPressAction: {
                                m.pick(row.modelData.value)
                                srcPop.close()
                            }
                        }
                    }
                }
            }
        }

        Row {
            id: lights
            objectName: "meterLights"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: m.compact ? 3 : 4
            Repeater {
                model: 2
                Rectangle {
                    required property int index
                    objectName: "meterLight" + index
                    width: m.compact ? 10 : 14
                    height: m.compact ? 7 : 9
                    radius: 2
                    color: (index === 0 ? m.clipL : m.clipR) ? Theme.danger : Theme.border
                }
            }
            Item {
                visible: !m.compact
                width: 22
                height: 1
            }
            TapHandler {
                onTapped: m.clearLatches()
            }
        }

        Row {
            id: bars
            objectName: "meterBars"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: m.compact ? 3 : 4
            height: Math.max(0, m.height - y - (m.compact ? 18 : 44))

            Repeater {
                model: 2
                Rectangle {
                    id: track
                    required property int index
                    readonly property real lv: m.frac(index === 0 ? m.dl : m.dr)
                    readonly property real hv: m.frac(index === 0 ? m.hl : m.hr)
                    objectName: "meterTrack" + index
                    width: m.compact ? 10 : 14
                    height: bars.height
                    radius: m.compact ? 3 : 4
                    color: "#161c24"
                    clip: true

                    Item {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: track.height * track.lv
                        clip: true
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: track.height
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: Theme.danger }
                                GradientStop { position: 0.1; color: Theme.warning }
                                GradientStop { position: 0.26; color: Theme.success }
                                GradientStop { position: 1.0; color: Theme.success }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "meterPeak" + track.index
                        visible: track.hv > 0.005
                        width: parent.width
                        height: 2
                        y: Math.max(0, track.height * (1 - track.hv) - 1)
                        color: track.hv > 0.995 ? Theme.danger : Theme.text
                    }
                }
            }
            Item {
                id: scaleColumn
                visible: !m.compact
                width: 22
                height: bars.height
                Repeater {
                    model: m.scale
                    Text {
                        required property var modelData
                        x: 3
                        y: Math.max(0, Math.min(scaleColumn.height - height,
                                                scaleColumn.height * (1 - modelData.f) - height / 2))
                        text: modelData.db === 0 ? "0" : "\u2212" + String(-modelData.db)
                        font.pixelSize: 9
                        color: Theme.textMuted
                    }
                }
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: m.compact ? "L R" : "L      R"
            font.pixelSize: m.compact ? 9 : 10
            font.weight: Font.Bold
            color: Theme.textMuted
        }

        Text {
            objectName: "meterReadout"
            visible: !m.compact
            anchors.horizontalCenter: parent.horizontalCenter
            text: StudioModel.meterReadout(m.readout)
            font.pixelSize: 11
            font.weight: Font.Bold
            color: m.clipL || m.clipR ? Theme.danger : Theme.text
        }
    }
}
