import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// Asks before a capture goes to the Recycle Bin. The page fills in the file
// (`askDelete`) just before it opens; confirming hands that file, not the
// selection of the moment, to the page's removal.
Dialog {
    id: dialog

    required property var page
    property string targetId: ""
    property string targetName: ""

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, page.width - 40)
    modal: true
    title: qsTr("Move to the Recycle Bin?")

    Label {
        objectName: "deleteBody"
        width: parent.width
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 14
        text: qsTr("\"%1\" goes to the Recycle Bin. You can restore it from there.").arg(dialog.targetName)
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelDelete"
            flat: true
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: qsTr("Cancel delete")
        }
        Button {
            objectName: "confirmDelete"
            highlighted: true
            Material.accent: Theme.danger
            text: qsTr("Move to Recycle Bin")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: qsTr("Move to Recycle Bin")
        }
    }

    onAccepted: page.doDelete(targetId)
}
