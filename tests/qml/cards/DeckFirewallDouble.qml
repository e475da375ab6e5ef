// The firewall checker of the Deck ports as the settings pages read it
// (DeckFirewall): its four values, and each refresh() and allow() counted.
import QtQml

QtObject {
    property string status: "checking"
    property string reason: ""
    property bool busy: false
    property string message: ""

    property int refreshCount: 0
    property int allowCount: 0

    function refresh() { refreshCount += 1 }
    function allow() { allowCount += 1 }
}
