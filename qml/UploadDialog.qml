import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The gallery's YouTube upload dialog: it holds the user's choices for one
// clip (cover, channel, playlist, title, description, audience) and hands
// them to the accounts object, which signs in, saves the cover and uploads.
// Once sent, the progress column follows the upload; the footer's note and
// buttons follow the dialog's situation. It reaches the gallery page through
// `page`.
Dialog {
    id: dlg

    property Item page: null

    readonly property var acc: app && app.accounts ? app.accounts : null
    property string targetId: ""
    property var item: ({})
    property int privacy: 1
    property bool madeForKids: false
    property string channel: ""
    property string playlist: ""
    property bool making: false
    property int coverTab: 0
    property real coverMs: 0
    property var frames: []
    property string coverPic: ""
    property string savedCover: ""
    property string savedCoverKey: ""
    property string savedNote: ""

    readonly property string camImage: app && app.cam && app.cam.imagePath ? app.cam.imagePath : ""
    readonly property string channelTitle: {
        if (!acc)
            return ""
        const list = acc.youtube
        if (!list || list.length === 0)
            return ""
        for (let i = 0; i < list.length; ++i) {
            if (list[i].id === channel)
                return list[i].title
        }
        return list[0].title
    }
    readonly property string state: acc ? acc.uploadState : ""
    readonly property bool busy: state === "uploading"
    readonly property bool sent: state !== "" && targetId !== ""
    readonly property bool vertical: !!item && !!item.mediaHeight && item.mediaHeight > item.mediaWidth
    readonly property var gallery: page && page.g ? page.g : (app ? app.gallery : null)
    readonly property string clipPath: targetId !== "" && gallery ? gallery.localPath(targetId) : ""
    readonly property string coverUrl: acc && clipPath !== "" ? acc.coverSource(coverOpts()) : ""
    readonly property bool connected: !!acc && acc.youtubeConnected === true

    // The footer's note: the cover maker's, while sending, or the review note.
    readonly property string footerNote: {
        if (making)
            return savedNote !== "" ? savedNote
                                    : qsTr("Covers on YouTube need a verified channel. Saved covers show up in Gallery under Covers.")
        if (busy)
            return qsTr("Close this any time — the tray tells you when it's done.")
        if (sent)
            return ""
        return qsTr("While Google reviews KORVEL, uploads stay Private. Change it in YouTube Studio.")
    }

    // The embedded cover maker's height: its 16:9 stage gets the width left
    // beside its tool and side columns, capped by the page's height.
    readonly property real makerHeight: Math.max(420, Math.min((page ? page.height : 0) - 220,
                                                               (availableWidth - 72 - 330 - 40) * 9 / 16 + 190))
    readonly property Item titleField: form.titleField
    readonly property Item descField: form.descField
    readonly property alias coverMaker: coverMaker

    function fmt(ms) {
        const s = Math.floor(ms / 1000)
        const sec = s % 60
        return Math.floor(s / 60) + ":" + (sec < 10 ? "0" : "") + sec
    }

    function coverOpts(tab) {
        const t = tab === undefined ? coverTab : tab
        if (t === 2 && coverPic !== "")
            return { file: coverPic }
        if (t === 1)
            return coverMaker.doc
        return { path: clipPath, ms: Math.round(coverMs) }
    }

    function openFor(id) {
        if (acc && acc.uploadState !== "uploading" && id !== targetId) {
            if (acc.uploadState !== "")
                acc.clearUpload()
            targetId = id
            const it = gallery ? gallery.get(id) : ({})
            item = it ? it : ({})
            if (item.game)
                titleField.text = item.game + " — " + (item.timeText || "")
            else
                titleField.text = String(item.name || "").replace(/\.[^.]+$/, "")
            const markers = item.markers || []
            const dur = item.durationMs || 0
            const chapters = acc.chaptersText(markers, dur)
            descField.text = (chapters !== "" ? chapters + "\n\n" : "") + qsTr("Recorded with KORVEL")
            privacy = 1
            madeForKids = false
            making = false
            coverTab = 0
            playlist = ""
            coverPic = ""
            savedCover = ""
            savedCoverKey = ""
            savedNote = ""
            frames = acc.coverFrames(markers, dur)
            coverMs = frames.length > 0 ? frames[0] : 0
        }
        if (connected)
            acc.loadChannelInfo(channel)
        open()
    }

    function saveCoverNow() {
        const key = JSON.stringify(coverOpts())
        if (savedCover !== "" && key === savedCoverKey)
            return savedCover
        const p = acc ? acc.saveCover(coverOpts(), clipPath) : ""
        if (p !== "") {
            savedCover = p
            savedCoverKey = key
            // Written whole under its final name: listed at once, without
            // the settling time of a file someone else may still be writing.
            if (gallery)
                gallery.addSaved(p, "")
        }
        return p
    }

    // The name of a file after the last slash or backslash of its path.
    function fileName(path) {
        return String(path).replace(/^.*[\\/]/, "")
    }

    // The cover maker's "Save cover": the saved file's name, or the failure.
    function saveFromMaker() {
        const p = saveCoverNow()
        savedNote = p !== "" ? qsTr("Saved to Gallery: %1").arg(fileName(p)) : qsTr("Couldn't save the cover.")
    }

    function startUpload() {
        const cover = saveCoverNow()
        acc.upload(clipPath, {
            title: titleField.text,
            description: descField.text,
            privacy: ["public", "unlisted", "private"][privacy],
            channel: channel,
            madeForKids: madeForKids,
            playlist: playlist,
            thumbnail: cover
        })
    }

    // A file address from a file dialog becomes a local path; a plain path
    // is taken as it is.
    function useCoverFile(url) {
        const u = String(url)
        coverPic = u.startsWith("file:") ? LocalFile.localPath(u) : u
        coverTab = 2
    }

    function pickCoverPicture() {
        const t = page && page.studio ? page.studio.testFile("image") : ""
        if (t !== "")
            useCoverFile(t)
        else if (page && page.coverPicFile)
            page.coverPicFile.open()
    }

    function pickSource(i) {
        if (i === 1) {
            coverTab = 1
            coverMaker.start(coverMs)
            making = true
        } else if (i === 2) {
            pickCoverPicture()
        } else {
            coverTab = 0
        }
    }

    onChannelChanged: {
        if (opened && acc) {
            playlist = ""
            acc.loadChannelInfo(channel)
        }
    }

    onClosed: {
        if (state === "done" || state === "error") {
            acc.clearUpload()
            targetId = ""
        }
    }

    parent: page ? page.Overlay.overlay : null
    anchors.centerIn: parent
    modal: true
    header: null
    width: Math.min(making ? 1440 : 1040, (page ? page.width : 1080) - 40)
    leftPadding: 28
    rightPadding: 28
    bottomPadding: 28
    topPadding: 24

    background: Rectangle {
        objectName: "uploadBackground"
        color: Theme.surface
        radius: 20
        border.width: 1
        border.color: Theme.border
    }

    footer: Item {
        objectName: "uploadFooter"
        implicitHeight: 76

        Rectangle {
            objectName: "footerLine"
            x: 28
            width: parent.width - 56
            height: 1
            color: Theme.border
        }
        RowLayout {
            objectName: "footerRow"
            anchors.fill: parent
            anchors.leftMargin: 28
            anchors.rightMargin: 28
            anchors.topMargin: 8
            spacing: 10

            Text {
                objectName: "footerNote"
                Layout.fillWidth: true
                text: dlg.footerNote
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.textMuted
            }
            GButton {
                objectName: "makerCancel"
                visible: dlg.making
                text: qsTr("Cancel")
                onClicked: {
                    dlg.making = false
                    dlg.coverTab = 0
                }
            }
            GButton {
                objectName: "makerSave"
                visible: dlg.making
                icon: "res/icons/gallery.svg"
                text: qsTr("Save cover")
                onClicked: dlg.saveFromMaker()
            }
            GButton {
                objectName: "makerUse"
                visible: dlg.making
                primary: true
                text: qsTr("Use this cover")
                onClicked: {
                    dlg.coverTab = 1
                    dlg.making = false
                }
            }
            GButton {
                objectName: "stopUpload"
                visible: !dlg.making && dlg.busy
                text: qsTr("Stop upload")
                accessibleName: qsTr("Cancel upload")
                onClicked: dlg.acc.cancelUpload()
            }
            GButton {
                objectName: "copyLink"
                visible: !dlg.making && dlg.state === "done"
                text: qsTr("Copy link")
                onClicked: dlg.acc.copyText(dlg.acc.uploadUrl)
            }
            GButton {
                objectName: "openStudio"
                visible: !dlg.making && dlg.state === "done" && !!dlg.acc && dlg.acc.uploadLockedPrivate
                text: qsTr("Open YouTube Studio")
                onClicked: dlg.acc.openYoutubeStudio()
            }
            GButton {
                objectName: "openVideo"
                visible: !dlg.making && dlg.state === "done"
                text: qsTr("Open on YouTube")
                onClicked: dlg.acc.openUrl(dlg.acc.uploadUrl)
            }
            GButton {
                objectName: "closeUpload"
                visible: !dlg.making
                text: dlg.busy ? qsTr("Hide") : dlg.state === "done" ? qsTr("Done") : qsTr("Cancel")
                accessibleName: dlg.busy ? qsTr("Hide upload") : qsTr("Close upload")
                onClicked: dlg.close()
            }
            GButton {
                objectName: "uploadNow"
                visible: !dlg.making && dlg.connected && !dlg.busy && dlg.state !== "done"
                primary: true
                text: dlg.state === "error" ? qsTr("Try again") : qsTr("Upload")
                accessibleName: qsTr("Upload now")
                enabled: dlg.titleField.text.trim() !== ""
                onClicked: dlg.startUpload()
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            IconButton {
                objectName: "uploadBack"
                visible: dlg.making
                icon: Qt.resolvedUrl("res/icons/back.svg")
                accessibleName: qsTr("Back to upload")
                onClicked: dlg.making = false
            }
            Text {
                objectName: "uploadTitle"
                text: dlg.making ? qsTr("Make a cover") : (dlg.sent ? qsTr("Uploading to YouTube") : qsTr("Upload to YouTube"))
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                objectName: "uploadSubtitle"
                Layout.fillWidth: true
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textMuted
                text: {
                    if (dlg.making)
                        return qsTr("1280 × 720 · saved next to the clip as a JPG too")
                    const parts = [dlg.item.name || "", dlg.item.sizeText || "",
                                   dlg.item.durationMs ? dlg.fmt(dlg.item.durationMs) : ""]
                    return parts.filter(p => p !== "").join("  ·  ")
                }
            }
        }

        ColumnLayout {
            objectName: "notConnected"
            Layout.fillWidth: true
            visible: !!dlg.acc && !dlg.connected
            spacing: 10

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Theme.text
                text: qsTr("Connect YouTube first. It takes one sign-in in your browser.")
            }
            Button {
                objectName: "openAccounts"
                highlighted: true
                text: qsTr("Open Connected accounts")
                Accessible.name: qsTr("Open Connected accounts")
                onClicked: {
                    dlg.close()
                    app.openConfigPageKey("accounts")
                }
            }
        }

        RowLayout {
            objectName: "uploadRow"
            Layout.fillWidth: true
            visible: dlg.connected && !dlg.making
            spacing: 28

            UploadCoverColumn {
                id: coverColumn
                dlg: dlg
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 420
                Layout.maximumWidth: 420
            }
            UploadForm {
                id: form
                dlg: dlg
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
            UploadProgress {
                id: progress
                objectName: "uploadProgress"
                dlg: dlg
                chapterCount: form.chapterCount
                // The width left beside the cover column, whatever its
                // unbroken lines would want.
                Layout.preferredWidth: 0
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
        }

        CoverMaker {
            id: coverMaker
            objectName: "coverMaker"
            visible: dlg.making
            Layout.fillWidth: true
            Layout.preferredHeight: dlg.makerHeight
            acc: dlg.acc
            clipPath: dlg.clipPath
            durationMs: dlg.item.durationMs || 0
            game: dlg.item.game || ""
            camImage: dlg.camImage
            camMirror: dlg.page ? dlg.page.camMirror : null
        }
    }
}
