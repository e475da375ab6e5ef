// The reactions that friends send through the Link, floating up from the
// bottom-right corner of the game: each reaction makes `count` small pictures
// that sway, grow and fade, and a badge counts the reactions of the current
// burst. The layer has no setting of its own and takes no input; at most 48
// pictures fly at once, so a flood of reactions cannot slow the overlay down.
import QtQuick

Item {
    id: root

    readonly property QtObject link: app.link || null
    readonly property int maxLive: 48
    property int burstTotal: 0
    property int live: 0

    width: 180
    height: 420

    // The flight of a sprite at progress t (0 to 1).
    function spriteOpacity(t) {
        if (t < 0.08)
            return t / 0.08
        if (t <= 0.6)
            return 1
        return Math.max(0, 1 - (t - 0.6) / 0.4)
    }
    function spriteScale(t) {
        if (t < 0.12)
            return 0.4 + (t / 0.12) * 0.75
        return 1.15 - Math.min(0.15, t - 0.12)
    }
    function spriteX(t, size, drift) {
        return width - 60 - size / 2 + Math.sin(2.2 * Math.PI * t) * drift * t
    }
    function spriteY(t, size, rise) {
        return height - 40 - size - t * rise
    }

    function spawn(kind, delay) {
        if (live >= maxLive)
            return
        live += 1
        const sprite = heartComp.createObject(root, {
            kind: kind,
            startDelay: delay,
            drift: -46 + Math.random() * 92,
            size: 26 + Math.random() * 16,
            rise: root.height * (0.7 + Math.random() * 0.3),
            duration: Math.round(2200 + Math.random() * 900),
        })
        if (!sprite)
            live -= 1
    }

    function react(kind, count) {
        for (let i = 0; i < count; ++i)
            spawn(kind, i * 90)
        burstTotal += count
        quiet.restart()
    }

    Connections {
        target: root.link
        ignoreUnknownSignals: true
        function onReaction(name, color, kind, count) { root.react(String(kind), Number(count)) }
    }

    Timer {
        id: quiet
        objectName: "quiet"
        interval: 4000
        onTriggered: root.burstTotal = 0
    }

    Rectangle {
        id: badge
        objectName: "badge"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: badgeRow.width + 20
        height: 30
        radius: 15
        color: Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.72)
        border.width: 1
        border.color: Qt.rgba(1, 0.23, 0.42, 0.45)
        opacity: root.burstTotal > 0 ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }

        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize: Qt.size(32, 32)
                source: Qt.resolvedUrl("res/react/heart.svg")
            }
            Text {
                objectName: "badgeCount"
                anchors.verticalCenter: parent.verticalCenter
                text: root.burstTotal
                color: "white"
                font.pixelSize: 14
                font.bold: true
            }
        }
    }

    Component {
        id: heartComp
        Image {
            id: sprite
            objectName: "sprite"
            property string kind
            property int startDelay: 0
            property real drift: 0
            property real size: 32
            property real rise: 300
            property int duration: 2200
            property real t: 0

            width: size
            height: size
            x: root.spriteX(t, size, drift)
            y: root.spriteY(t, size, rise)
            opacity: root.spriteOpacity(t)
            scale: root.spriteScale(t)
            visible: t > 0
            sourceSize: Qt.size(64, 64)
            source: Qt.resolvedUrl("res/react/" + kind + ".svg")

            SequentialAnimation {
                running: true
                PauseAnimation { duration: sprite.startDelay }
                NumberAnimation {
                    target: sprite
                    property: "t"
                    from: 0.001
                    to: 1
                    duration: sprite.duration
                    easing.type: Easing.OutQuad
                }
                ScriptAction {
                    script: {
                        root.live -= 1
                        sprite.destroy()
                    }
                }
            }
        }
    }
}
