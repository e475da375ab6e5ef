import QtQuick
import QtTest

// The connected accounts on the real controller, on the test desktop with
// its tray host: one constant object with no channels on a new profile, and
// their messages shown as one tray balloon once the tray icon exists (none
// before).
TestCase {
    id: testCase
    name: "ControllerAccounts"

    function test_1_oneConstantObject() {
        const accounts = app.accounts
        verify(accounts !== null && accounts !== undefined)
        compare(app.accounts, accounts)
        compare(accounts.youtube.length, 0)
        compare(accounts.youtubeConnected, false)
        compare(accounts.liveProblem, "")
    }

    function test_2_messagesBecomeTrayBalloons() {
        // No tray icon yet: nothing is shown.
        app.accounts.notify("YouTube", "Sign in to YouTube again")
        wait(0)
        compare(trayHost.balloonTexts().length, 0)

        trayHost.setupTray()
        const detail = "Sign in to YouTube again: Zo\u00eb \ud83c\udfae"
        app.accounts.notify("YouTube", detail)
        tryVerify(() => trayHost.balloonTexts().indexOf(detail) >= 0, 5000, trayHost.balloonTexts().join("|"))
        // One balloon: its title and its text.
        compare(trayHost.balloonTexts().filter(t => t === detail).length, 1)
        verify(trayHost.balloonTexts().indexOf("YouTube") >= 0, trayHost.balloonTexts().join("|"))
    }
}
