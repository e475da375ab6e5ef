// The time of day, the time played since the attached game's process
// started and the attached window's title, on a small glass card. The
// clock runs only while the card is shown, re-armed to each whole second
// of the system clock and of the play time.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: card

    property bool active: false
    property real overlayOpacity: 0.92
    readonly property real startMs: app.attachedStartMs || 0
    property date now: new Date()
    readonly property int elapsedSec: startMs <= 0 ? -1 : Math.max(0, Math.floor((now.getTime() - startMs) / 1000))
    readonly property string game: app.attachedTitle || ""

    function two(n) {
        return n < 10 ? "0" + n : String(n)
    }
    function formatElapsed(sec) {
        if (sec < 0)
            return "--:--"
        const h = Math.floor(sec / 3600)
        const m = Math.floor(sec / 60) % 60
        const s = sec % 60
        return h > 0 ? h + ":" + two(m) + ":" + two(s) : two(m) + ":" + two(s)
    }
    // The wait from a firing at `t` (milliseconds since the epoch) to the
    // next whole second of the clock or, with a game attached, of its play
    // time, never below 50 ms. The two rarely fall together: a game started at
    // 10:00:00.700 reads one second more at each .700.
    function intervalAfter(t) {
        let wait = 1000 - t % 1000
        if (startMs > 0 && t >= startMs)
            wait = Math.min(wait, 1000 - (t - startMs) % 1000)
        return Math.max(50, Math.ceil(wait))
    }

    implicitWidth: 248
    implicitHeight: game !== "" ? 100 : 72
    opacity: overlayOpacity
    // It redraws on steps of its own (every second): on the game it is
    // drawn in a window of its own, so that its steps leave the rest of the
    // overlay undrawn.
    readonly property bool ownWindow: true

    component ClockDigits: Text {
        font.pixelSize: 32
        font.weight: Font.DemiBold
        color: Theme.text
        style: Text.Raised
        styleColor: Qt.rgba(0, 0, 0, 0.35)
        textFormat: Text.PlainText
    }

    Timer {
        id: tick
        objectName: "tick"
        repeat: true
        triggeredOnStart: true
        running: card.active
        interval: card.intervalAfter(Date.now())
        onTriggered: {
            // While the cards' shared steps run, the new second is shown on
            // the next of them (at most 100 ms on), in the frame that step
            // draws anyway, rather than in a frame of its own.
            if (OverlaySteps.running) {
                secondDue.pending = true
                interval = card.intervalAfter(Date.now())
                return
            }
            card.now = new Date()
            interval = card.intervalAfter(card.now.getTime())
        }
        onRunningChanged: if (!running) secondDue.pending = false
    }
    QtObject {
        id: secondDue
        objectName: "secondDue"
        property bool pending: false
    }
    Connections {
        target: OverlaySteps
        enabled: secondDue.pending
        function onStep() {
            secondDue.pending = false
            card.now = new Date()
        }
        // The steps stopped before the next one came.
        function onRunningChanged() {
            if (!OverlaySteps.running) {
                secondDue.pending = false
                card.now = new Date()
            }
        }
    }

    // The colon fades over 300 ms to its opacity of the second, in three
    // steps of 100 ms taken on the cards' shared steps: every step redraws
    // the whole overlay (an animation at the screen's rate would redraw it
    // some 18 times for each fade), and the eye does not tell the steps of so
    // small a mark apart. The steps stop with the fade.
    readonly property real colonTarget: now.getSeconds() % 2 === 0 ? 1.0 : 0.35
    onColonTargetChanged: colonFade.begin()
    Component.onCompleted: colon.opacity = colonTarget
    Component.onDestruction: OverlaySteps.leave(colonFade)
    QtObject {
        id: colonFade
        objectName: "colonFade"
        readonly property int duration: 300
        readonly property int spacing: 100
        property real from: 1.0
        property double startedMs: 0
        // The time into the fade of the last step shown.
        property double shownMs: 0
        property bool running: false
        onRunningChanged: running ? OverlaySteps.join(colonFade, spacing) : OverlaySteps.leave(colonFade)
        function begin() {
            from = colon.opacity
            startedMs = Date.now()
            shownMs = 0
            running = true
        }
        function advance() {
            const into = Date.now() - startedMs
            // A step once 100 ms have passed since the last one shown (to
            // within a few ms of a tick), and the last at the end.
            if (into < duration && into - shownMs < spacing - 10)
                return
            shownMs = into
            const t = Math.min(1, into / duration)
            colon.opacity = from + (card.colonTarget - from) * t
            if (t >= 1)
                running = false
        }
    }
    Connections {
        target: OverlaySteps
        enabled: colonFade.running
        function onStep() { colonFade.advance() }
    }

    Rectangle {
        id: glass
        anchors.fill: parent
        radius: Theme.radiusCard
        color: Theme.glass
        border.width: 1
        border.color: Theme.glassBorder

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            height: card.height / 2
            radius: glass.radius - 1
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.07) }
                GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0.0) }
            }
        }
    }

    Item {
        id: topArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 72
    }

    Row {
        id: clockRow
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: topArea.verticalCenter

        ClockDigits {
            objectName: "hours"
            text: Qt.formatTime(card.now, "HH")
        }
        ClockDigits {
            id: colon
            objectName: "colon"
            text: ":"
            opacity: 1.0
        }
        ClockDigits {
            objectName: "minutes"
            text: Qt.formatTime(card.now, "mm")
        }
    }

    Rectangle {
        id: divider
        width: 1
        height: topArea.height - 30
        color: Qt.rgba(1, 1, 1, 0.14)
        anchors.left: clockRow.right
        anchors.leftMargin: 16
        anchors.verticalCenter: topArea.verticalCenter
    }

    Column {
        anchors.left: divider.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: topArea.verticalCenter
        spacing: 1

        Row {
            spacing: 6
            Rectangle {
                objectName: "dot"
                width: 6
                height: 6
                radius: 3
                anchors.verticalCenter: parent.verticalCenter
                color: card.startMs > 0 ? Theme.success : Theme.textMuted
            }
            Text {
                text: qsTr("PLAYTIME")
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 1.6
                color: Theme.textMuted
            }
        }
        Text {
            objectName: "playTime"
            text: card.formatElapsed(card.elapsedSec)
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.accentSoft
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.35)
        }
    }

    Rectangle {
        objectName: "titleSeparator"
        visible: card.game !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.top: topArea.bottom
        height: 1
        color: Qt.rgba(1, 1, 1, 0.10)
    }

    // The raised look of the title drawn as its own layer: Qt's styled
    // glyphs (Text.Raised) break the heap on colour emoji, which a window
    // title can hold.
    ColorOverlay {
        objectName: "titleShadow"
        visible: title.visible
        x: title.x
        y: title.y + 1
        width: title.width
        height: title.height
        source: title
        color: "black"
        opacity: 0.35
    }
    Text {
        id: title
        objectName: "title"
        visible: card.game !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 18
        anchors.rightMargin: 14
        anchors.top: topArea.bottom
        anchors.topMargin: 5
        text: card.game
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.text
    }
}
