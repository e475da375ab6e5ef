import QtQuick
import QtQuick.Layouts

// What the selected file is: its kind and game (or the kind's title), the
// day, time, picture size, frame rate or picture format and file size, and
// its name.
ColumnLayout {
    id: info

    required property var page
    readonly property var sel: page.hasSel ? page.sel : null

    // The details line: day · time · size of the picture · file size.
    function details(s) {
        if (!s)
            return ""
        const parts = [s.dayText, s.timeText]
        if (s.mediaWidth > 0) {
            let res = s.mediaWidth + "×" + s.mediaHeight
            if (s.isVideo) {
                if (s.fps > 0)
                    res += " · " + Math.round(s.fps) + " fps"
            } else {
                res += String(s.name).toLowerCase().endsWith(".png") ? " PNG" : " JPEG"
            }
            parts.push(res)
        }
        parts.push(s.sizeText)
        return parts.join(" · ")
    }

    spacing: 3

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Rectangle {
            objectName: "kindChip"
            implicitWidth: kindText.implicitWidth + 14
            implicitHeight: 20
            radius: 6
            color: Theme.bg
            border.width: 1
            border.color: Theme.border

            Text {
                id: kindText
                anchors.centerIn: parent
                text: info.sel ? info.page.kindLabel(info.sel.kind) : ""
                color: info.sel ? info.page.kindColor(info.sel.kind) : Theme.text
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 0.8
            }
        }
        Text {
            objectName: "fileTitle"
            Layout.fillWidth: true
            text: !info.sel ? "" : (info.sel.game ? info.sel.game : info.page.kindTitle(info.sel.kind))
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }
    Text {
        objectName: "fileDetails"
        Layout.fillWidth: true
        text: info.details(info.sel)
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.textMuted
        font.pixelSize: 12
    }
    Text {
        objectName: "fileName"
        Layout.fillWidth: true
        text: info.sel ? info.sel.name : ""
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        color: Theme.textMuted
        opacity: 0.8
        font.pixelSize: 11
    }
}
