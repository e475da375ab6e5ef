// One clock for the cards' stepped animations (the microphone card's idle
// wave and its live dot, the clock card's colon and its seconds): every step
// of every card falls on the same tick, at most 20 a second. On a software
// renderer each frame of the overlay costs a redraw of the whole game's
// area, so two cards stepping on clocks of their own would draw a frame each
// where one frame can carry both.
//
// A card joins while it has something to step, saying how far apart its
// steps need to be (50 or 100 ms), and leaves when it is done; the clock runs
// while anyone has joined, as fast as the finest of them needs. A card that
// joins while the clock runs takes its steps on the ticks already going, so
// that they fall on the same frames as everyone else's.
pragma Singleton
import QtQuick

QtObject {
    id: steps

    // The finest spacing a user may ask for, and the default.
    readonly property int finest: 50
    // Milliseconds between steps: the finest spacing of those joined.
    property int interval: finest
    // Those who have joined, and the spacing each asked for.
    property var users: []
    property var spacings: []
    // Whether anyone has joined. Set by join and leave rather than bound to
    // `users`: a card may join again from within the change of `running`
    // (the clock card's new second starts its colon's fade).
    property bool running: false

    signal step()

    // Joins `who` with steps `spacing` ms apart (the finest when not given);
    // joining again changes its spacing.
    function join(who, spacing) {
        const ms = Math.max(finest, Math.round(Number(spacing) || finest))
        const i = users.indexOf(who)
        if (i < 0) {
            users = users.concat([who])
            spacings = spacings.concat([ms])
        } else if (spacings[i] !== ms) {
            const next = spacings.slice()
            next[i] = ms
            spacings = next
        }
        settle()
    }
    function leave(who) {
        const i = users.indexOf(who)
        if (i >= 0) {
            users = users.slice(0, i).concat(users.slice(i + 1))
            spacings = spacings.slice(0, i).concat(spacings.slice(i + 1))
        }
        settle()
    }
    function settle() {
        interval = spacings.length > 0 ? Math.min.apply(null, spacings) : finest
        running = users.length > 0
    }

    property Timer clock: Timer {
        interval: steps.interval
        repeat: true
        running: steps.running
        onTriggered: steps.step()
    }
}
