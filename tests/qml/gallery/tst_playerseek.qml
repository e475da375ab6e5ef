import QtQuick
import QtTest
import QtMultimedia
import Korvel

// The page's seeks while the playhead is dragged, on a player and a video
// sink of the test's own: the player is asked one position at a time, each
// next one only a short while after the output has drawn the frame of the
// one before, the newest move wins, and the playhead follows every move at
// once.
TestCase {
    id: testCase
    name: "PlayerSeek"

    Component {
        id: playerComp
        QtObject {
            property real position: 0
            property int playbackState: MediaPlayer.PausedState
            property url source: "file:///clip.mp4"
            property var asked: []
            function setPosition(ms) {
                asked = asked.concat([ms])
                position = ms
            }
        }
    }
    Component {
        id: sinkComp
        QtObject { signal videoFrameChanged(var frame) }
    }
    Component {
        id: seekComp
        PlayerSeek {}
    }

    function rig(state) {
        const player = createTemporaryObject(playerComp, testCase, { playbackState: state })
        const sink = createTemporaryObject(sinkComp, testCase)
        const seeker = createTemporaryObject(seekComp, testCase, { player: player, sink: sink })
        return { player: player, sink: sink, seeker: seeker }
    }

    function test_drag_data() {
        return [
            { tag: "paused", state: MediaPlayer.PausedState },
            { tag: "playing", state: MediaPlayer.PlayingState },
            { tag: "stopped", state: MediaPlayer.StoppedState },
        ]
    }
    // 120 moves while the player's first seek has not drawn its frame: one
    // seek asked, the playhead at every move; the frame lands and the newest
    // move goes next; its frame lands and nothing more is asked.
    function test_drag(row) {
        const r = rig(row.state)
        for (let i = 0; i < 120; ++i) {
            const ms = 1000 + i * 250.4
            r.seeker.seek(ms)
            compare(r.seeker.headMs, Math.round(ms), "the playhead at move " + i)
        }
        compare(r.player.asked, [1000])
        r.sink.videoFrameChanged(null)
        // A short pause after the frame before the next seek; a move then is
        // noted as well.
        r.seeker.seek(700)
        r.seeker.seek(1000 + 119 * 250.4)
        compare(r.player.asked, [1000])
        tryCompare(r.player, "asked", [1000, Math.round(1000 + 119 * 250.4)])
        compare(r.seeker.headMs, Math.round(1000 + 119 * 250.4))
        r.sink.videoFrameChanged(null)
        compare(r.player.asked.length, 2)
        compare(r.seeker.flightMs, -1)
        compare(r.player.position, Math.round(1000 + 119 * 250.4), "the player ends at the last move")
        compare(r.seeker.headMs, r.player.position)
        compare(r.player.playbackState, row.state, "the play state untouched")
    }

    function test_moves_data() {
        return [
            // Back to where the flight goes: nothing more to ask.
            { tag: "back to the seek in flight", moves: [500, 900, 500], frames: 1, asked: [500], head: 500 },
            { tag: "the position the player has", moves: [0], frames: 0, asked: [], head: 0 },
            { tag: "a frame with no seek in flight", moves: [], frames: 2, asked: [], head: 0 },
            { tag: "each move after its frame", moves: [300, "frame", 600, "frame", 900], frames: 1,
              asked: [300, 600, 900], head: 900 },
        ]
    }
    function test_moves(row) {
        const r = rig(MediaPlayer.PausedState)
        for (const m of row.moves) {
            if (m === "frame")
                r.sink.videoFrameChanged(null)
            else
                r.seeker.seek(m)
        }
        for (let i = 0; i < row.frames; ++i)
            r.sink.videoFrameChanged(null)
        compare(r.player.asked, row.asked)
        compare(r.seeker.headMs, row.head)
    }

    // A command that sets the position itself drops the noted move, so a
    // late landing does not undo it.
    function test_jumpDropsTheNotedMove() {
        const r = rig(MediaPlayer.PausedState)
        r.seeker.seek(4000)
        r.seeker.seek(8000)
        r.seeker.jump(1000)
        r.sink.videoFrameChanged(null)
        r.sink.videoFrameChanged(null)
        compare(r.player.asked, [4000, 1000])
        compare(r.seeker.headMs, 1000)
    }

    // A new source or a stop forgets the moves under way.
    function test_reset_data() {
        return [
            { tag: "new source", change: p => { p.source = "file:///other.mp4" } },
            { tag: "stopped", change: p => { p.playbackState = MediaPlayer.StoppedState } },
        ]
    }
    function test_reset(row) {
        const r = rig(MediaPlayer.PausedState)
        r.seeker.seek(4000)
        r.seeker.seek(8000)
        row.change(r.player)
        r.player.position = 0
        compare(r.seeker.headMs, 0)
        r.sink.videoFrameChanged(null)
        compare(r.player.asked, [4000])
    }

    // A seek whose frame never comes holds the noted move only until the
    // seek is given up on.
    function test_frameNeverComes() {
        const r = rig(MediaPlayer.PausedState)
        r.seeker.seek(59990)
        r.seeker.seek(30000)
        compare(r.player.asked, [59990])
        tryCompare(r.player, "asked", [59990, 30000], 5000)
        compare(r.seeker.headMs, 30000)
    }
}
