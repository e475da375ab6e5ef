// The cover maker's tools column: each tool adds a layer on top (the
// picture tool asks for the picture first).
import QtQuick
import Korvel
import QtQuick.Layouts

ColumnLayout {
    id: tools
    objectName: "coverTools"
    property Item maker: null
    spacing: 4

    CoverControls.Tool {
        objectName: "toolText"
        Layout.alignment: Qt.AlignHCenter
        icon: "T"
        text: qsTr("Text")
        accessibleName: qsTr("Add text")
        onClicked: tools.maker.addLayer(tools.maker.textLayer(qsTr("NEW TEXT"), 0.5, 0.5, 110, "center"))
    }
    CoverControls.Tool {
        objectName: "toolGame"
        Layout.alignment: Qt.AlignHCenter
        icon: "▭"
        text: qsTr("Game")
        accessibleName: qsTr("Add game name")
        onClicked: tools.maker.addLayer(tools.maker.badgeLayer(tools.maker.game !== "" ? tools.maker.game : qsTr("GAME"),
                                                               0.5, 0.8))
    }
    CoverControls.Tool {
        objectName: "toolFacecam"
        Layout.alignment: Qt.AlignHCenter
        icon: "◉"
        text: qsTr("Facecam")
        accessibleName: qsTr("Add facecam")
        onClicked: tools.maker.addLayer(tools.maker.camLayer(0.8, 0.68, 280, "circle"))
    }
    CoverControls.Tool {
        objectName: "toolPicture"
        Layout.alignment: Qt.AlignHCenter
        icon: "▣"
        text: qsTr("Picture")
        accessibleName: qsTr("Add picture")
        onClicked: tools.maker.pickPicture("new")
    }
    Item { Layout.fillHeight: true }
}
