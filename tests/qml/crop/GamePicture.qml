// A stand-in for a game's picture: a sky-to-ground gradient, a grid every
// tenth of the area, a sun and a few coloured blocks, so that what a crop
// frame covers and dims can be told apart on a grabbed picture.
import QtQuick

Rectangle {
    id: picture
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#3a6ea5" }
        GradientStop { position: 0.55; color: "#9cc3e4" }
        GradientStop { position: 0.56; color: "#5b8c3a" }
        GradientStop { position: 1.0; color: "#2f4d1f" }
    }

    Repeater {
        model: 9
        Rectangle {
            required property int index
            x: picture.width * (index + 1) / 10
            width: 1
            height: picture.height
            color: "#40ffffff"
        }
    }
    Repeater {
        model: 9
        Rectangle {
            required property int index
            y: picture.height * (index + 1) / 10
            width: picture.width
            height: 1
            color: "#40ffffff"
        }
    }
    Rectangle {
        x: picture.width * 0.72
        y: picture.height * 0.12
        width: picture.height * 0.14
        height: width
        radius: width / 2
        color: "#ffd34d"
    }
    Repeater {
        model: [["#c0392b", 0.08, 0.62], ["#8e44ad", 0.3, 0.7], ["#e67e22", 0.55, 0.6], ["#16a085", 0.8, 0.68]]
        Rectangle {
            required property var modelData
            x: picture.width * modelData[1]
            y: picture.height * modelData[2]
            width: picture.width * 0.1
            height: picture.height * 0.18
            color: modelData[0]
        }
    }
}
