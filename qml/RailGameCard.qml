// The attached game at the top of the settings window's rail: its state,
// title and program, attach / change / detach, and closing the game with a
// force quit when it does not close. Both drastic steps ask first.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Rectangle {
    id: card

    // The game launcher; closing a game needs it.
    readonly property var games: app.games || null
    readonly property bool closing: !!games && games.closing === true
    readonly property bool forceQuitReady: closing && games.forceQuitReady === true

    Layout.fillWidth: true
    implicitHeight: gameCol.implicitHeight + 28
    radius: 14
    color: Theme.surfaceRaised
    border.width: 1
    border.color: app.attached ? Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.45) : Theme.border

    ColumnLayout {
        id: gameCol
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        RowLayout {
            spacing: 8

            Rectangle {
                implicitWidth: 10
                implicitHeight: 10
                radius: 5
                color: app.attached ? Theme.success : Theme.textMuted
            }
            Label {
                objectName: "gameState"
                text: app.attached ? qsTr("Attached") : qsTr("No game attached")
                font.pixelSize: 12
                font.bold: true
                font.letterSpacing: 0.6
                color: app.attached ? Theme.success : Theme.textMuted
            }
        }

        Label {
            objectName: "gameTitle"
            visible: app.attached
            text: app.attachedTitle
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            color: Theme.text
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Label {
            objectName: "gameExe"
            visible: app.attached
            text: app.attachedExe !== "" ? app.attachedExe : qsTr("(unknown program)")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textMuted
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Button {
                objectName: "attachButton"
                Layout.fillWidth: true
                highlighted: true
                text: app.attached ? qsTr("Change") : qsTr("Attach to game…")
                onClicked: app.openPicker()
            }
            Button {
                objectName: "detachButton"
                visible: app.attached
                flat: true
                text: qsTr("Detach")
                onClicked: app.detach()
            }
        }

        // Without the game launcher nothing can close the game: no button.
        Button {
            id: closeGameBtn
            objectName: "closeGameBtn"
            Layout.fillWidth: true
            flat: true
            visible: !!card.games && (app.attached || card.closing)
            enabled: !card.closing || card.forceQuitReady
            text: !card.closing ? qsTr("Close game") : card.forceQuitReady ? qsTr("Force quit") : qsTr("Closing…")
            Material.foreground: card.forceQuitReady ? Theme.danger : Theme.textMuted
            Accessible.name: text
            onClicked: card.forceQuitReady ? forceQuitDialog.open() : closeGameDialog.open()
        }
    }

    Dialog {
        id: closeGameDialog
        objectName: "closeGameDialog"
        property string gameTitle: app.attachedTitle
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        title: qsTr("Close %1?").arg(gameTitle)
        onAboutToShow: gameTitle = app.attachedTitle

        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("KORVEL asks the game to close, like clicking its X button. The game can still ask you to save first.")
        }

        footer: DialogButtonBox {
            Button {
                flat: true
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Accessible.name: qsTr("Cancel closing the game")
            }
            Button {
                highlighted: true
                text: qsTr("Close the game")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Accessible.name: qsTr("Close the game")
            }
        }
        onAccepted: if (card.games) card.games.closeGame("")
    }

    Dialog {
        id: forceQuitDialog
        objectName: "forceQuitDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        title: qsTr("Force quit the game?")

        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("The game didn't close. Force quit ends it immediately — anything not saved may be lost. Only the game itself is ended, not its launcher.")
        }

        footer: DialogButtonBox {
            Button {
                flat: true
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Accessible.name: qsTr("Cancel force quit")
            }
            Button {
                highlighted: true
                text: qsTr("Force quit now")
                Material.accent: Theme.danger
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Accessible.name: qsTr("Force quit now")
            }
        }
        onAccepted: if (card.games) card.games.killGame(card.games.closingKey)
    }
}
