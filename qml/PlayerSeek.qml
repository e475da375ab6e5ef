import QtQuick
import QtMultimedia

// The seeks of the page's player while the playhead is dragged. A seek of
// the paused GStreamer player runs until its frame has reached the video
// output, and a second seek asked before then holds the GUI thread until the
// first one is done, for up to a second, while that frame waits for the GUI
// thread; a seek asked the moment the frame of the one before has come can
// fail the stream ("Internal data stream error"). So one seek is in flight
// at a time: a move meanwhile only notes its position, and `gapTimer` after
// the seek's frame (or after `landTimer` has given up on it) the newest noted
// position is handed to the player, so the player always ends exactly at the
// last move. `headMs` is the playhead as the page shows it: the noted
// position while there is one, else the player's own (which takes a seek's
// position as it is asked).
QtObject {
    id: seeker

    property var player: null
    // The video sink whose next frame ends the seek in flight.
    property var sink: null

    // The position handed to the player whose frame has not come, -1 for none.
    property real flightMs: -1
    // The newest position noted while a seek was in flight, -1 for none.
    property real nextMs: -1
    readonly property real headMs: {
        void epoch
        return nextMs >= 0 ? nextMs : player ? player.position : 0
    }
    // Counts the player's changes of source, status and state: the player
    // puts its position back to 0 for a new source without telling
    // (positionChanged does not come), and headMs reads it again on each
    // (a frame step on the next clip went from the old clip's playhead).
    property int epoch: 0

    // A move of the playhead to `ms`: handed to the player at once when no
    // seek is in flight or settling, else noted for when it has landed.
    function seek(ms) {
        const at = Math.round(ms)
        if (flightMs >= 0 || gapTimer.running) {
            nextMs = at === player.position ? -1 : at
            return
        }
        if (nextMs < 0 && player && player.position === at)
            return
        jump(at)
    }
    // Moves the player to `ms` now, dropping any noted move: for commands
    // that set the position themselves (play from Start, a frame step, a
    // marker).
    function jump(ms) {
        const at = Math.round(ms)
        nextMs = -1
        if (!player)
            return
        flightMs = at
        landTimer.restart()
        player.setPosition(at)
    }
    // The seek in flight is done: the newest noted move goes after the gap.
    function landed() {
        if (flightMs < 0)
            return
        landTimer.stop()
        flightMs = -1
        if (nextMs >= 0)
            gapTimer.restart()
    }
    // A new source or a stop ends whatever was under way.
    function reset() {
        landTimer.stop()
        gapTimer.stop()
        flightMs = -1
        nextMs = -1
    }

    property Connections frames: Connections {
        target: seeker.sink
        function onVideoFrameChanged() { seeker.landed() }
    }
    property Connections states: Connections {
        target: seeker.player
        function onPlaybackStateChanged() {
            if (seeker.player.playbackState === MediaPlayer.StoppedState)
                seeker.reset()
            ++seeker.epoch
        }
        function onSourceChanged() {
            seeker.reset()
            ++seeker.epoch
        }
        function onMediaStatusChanged() { ++seeker.epoch }
    }
    // The pause between a seek's frame and the next seek: a seek asked while
    // the pipeline still settles from the one before can fail its stream.
    property Timer gapTimer: Timer {
        interval: 100
        onTriggered: {
            if (seeker.nextMs >= 0 && seeker.flightMs < 0)
                seeker.jump(seeker.nextMs)
        }
    }
    // A seek whose frame never comes (the stopped player draws none, nor a
    // seek past the last frame) holds the noted moves no longer than this.
    property Timer landTimer: Timer {
        interval: 1000
        onTriggered: seeker.landed()
    }
}
