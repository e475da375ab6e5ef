import QtQuick

// The selected file's actions while browsing: show it in its folder, copy
// it, delete it and, for a video when YouTube sign-in is set up, upload it.
Flow {
    id: bar

    required property var page
    // The connected accounts; absent until the program has them.
    property var accounts: typeof app.accounts !== "undefined" ? app.accounts : null
    readonly property bool uploading: !!accounts && accounts.uploadState === "uploading"

    function copy() {
        const ok = !!page.g && page.g.copy(page.selId)
        page.showToast(!ok ? qsTr("Couldn't copy")
                           : page.selVideo ? qsTr("File copied — paste it in Explorer, Discord or a chat")
                                           : qsTr("Picture copied to the clipboard"))
    }

    visible: !page.editing
    spacing: 6

    GButton {
        objectName: "showInFolder"
        icon: "res/icons/folder.svg"
        text: qsTr("Show in folder")
        onClicked: {
            if (bar.page.g)
                bar.page.g.showInFolder(bar.page.selId)
        }
    }
    GButton {
        objectName: "copyFile"
        icon: "res/icons/copy.svg"
        text: qsTr("Copy")
        accessibleName: qsTr("Copy to clipboard")
        onClicked: bar.copy()
    }
    GButton {
        objectName: "deleteFile"
        icon: "res/icons/trash.svg"
        text: qsTr("Delete")
        accessibleName: qsTr("Delete file")
        danger: true
        onClicked: bar.page.askDelete()
    }
    GButton {
        objectName: "uploadFile"
        visible: bar.page.selVideo && !!bar.accounts && bar.accounts.configured === true && !!bar.page.uploadDialog
        icon: "res/icons/share.svg"
        text: bar.uploading ? qsTr("Uploading %1%").arg(Math.round(bar.accounts.uploadProgress * 100))
                            : qsTr("Upload to YouTube")
        accessibleName: qsTr("Upload to YouTube")
        onClicked: bar.page.uploadDialog.openFor(bar.page.selId)
    }
}
