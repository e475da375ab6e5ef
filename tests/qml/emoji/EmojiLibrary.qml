// The chat card's emoji library as the tests reach it: copied by the build
// beside a picture table made from youtube-emoji-test.json, so that the
// tables and the conversion are tried on known addresses.
import QtQml
import "YouTubeEmoji.js" as YtEmoji

QtObject {
    readonly property var images: YtEmoji.images
    readonly property var map: YtEmoji.map
    function render(s, size) {
        return YtEmoji.render(s, size)
    }
}
