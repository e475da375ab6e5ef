// Hosts one card content the way a card frame does, for the tests of a
// single content: `active` bound, scaled by a transform about the top-left
// corner, `area` and `displayScale` handed in where the content has them.
import QtQuick

Item {
    id: host
    property Component content: null
    property bool active: true
    property real displayScale: 1
    property Item area: null
    readonly property Item body: loader.item

    implicitWidth: body ? body.implicitWidth * displayScale : 0
    implicitHeight: body ? body.implicitHeight * displayScale : 0

    Loader {
        id: loader
        sourceComponent: host.content
        transform: Scale { xScale: host.displayScale; yScale: host.displayScale }
        onLoaded: {
            if ("active" in item)
                item.active = Qt.binding(function () { return host.active })
            if ("area" in item)
                item.area = Qt.binding(function () { return host.area })
            if ("displayScale" in item)
                item.displayScale = Qt.binding(function () { return host.displayScale })
        }
    }
}
