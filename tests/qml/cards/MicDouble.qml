// The members of the microphone that the microphone card and the Audio page
// read, with counts of the page's calls. The test sets the figures a real
// microphone would report.
import QtQml

QtObject {
    property bool muted: false
    property int source: 0
    property string device: ""
    property var devices: [{ id: "", name: "System default" }]
    property string app: ""
    property var apps: []
    property real gainDb: 0
    property bool gateEnabled: false
    property real gateThresholdDb: -50
    property string error: ""
    property int testState: 0
    property real testProgress: 0
    property bool hasTest: false
    property real testPeakDb: -120

    property int refreshAppsCount: 0
    property int startCount: 0
    property int stopCount: 0
    property int playCount: 0
    // The source as it was at each refreshApps() call.
    property var refreshSources: []

    function refreshApps() {
        ++refreshAppsCount
        refreshSources = refreshSources.concat([source])
        apps = apps.slice()
    }
    function startTest() { ++startCount }
    function stopTest() { ++stopCount }
    function playTest() { ++playCount }
}
