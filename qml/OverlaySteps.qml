// One clock for the cards' stepped animations (the microphone card's idle
// wave and its live dot, the clock card's colon and its seconds): every step
// of every card falls on the same tick, 20 a second. On a software renderer
// each frame of the overlay costs a redraw of the whole game's area, so two
// cards stepping on clocks of their own would draw a frame each where one
// frame can carry both.
//
// A card joins while it has something to step and leaves when it is done;
// the clock runs while anyone has joined. A card that joins while the clock
// runs takes its steps on the ticks already going, so that they fall on the
// same frames as everyone else's.
pragma Singleton
import QtQuick

QtObject {
    id: steps

    // Milliseconds between steps.
    readonly property int interval: 50
    // Those who have joined.
    property var users: []
    // Whether anyone has joined. Set by join and leave rather than bound to
    // `users`: a card may join again from within the change of `running`
    // (the clock card's new second starts its colon's fade).
    property bool running: false

    signal step()

    function join(who) {
        if (users.indexOf(who) < 0)
            users = users.concat([who])
        running = users.length > 0
    }
    function leave(who) {
        const i = users.indexOf(who)
        if (i >= 0)
            users = users.slice(0, i).concat(users.slice(i + 1))
        running = users.length > 0
    }

    property Timer clock: Timer {
        interval: steps.interval
        repeat: true
        running: steps.running
        onTriggered: steps.step()
    }
}
