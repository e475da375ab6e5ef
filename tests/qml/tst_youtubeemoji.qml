import QtQuick
import QtTest

// The emoji library of the chat card on a picture table made by the build
// from a test list (emoji/youtube-emoji-test.json): five shortcodes with a
// valid address and several whose address the build must leave out.
TestCase {
    id: testCase
    name: "YouTubeEmoji"

    property var lib: null

    function initTestCase() {
        const component = Qt.createComponent(testEmojiDir + "/EmojiLibrary.qml")
        compare(component.status, Component.Ready, component.errorString())
        lib = component.createObject(testCase)
        verify(lib)
    }

    function img(name, px) {
        return "<img src='" + lib.images[name] + "=w" + (2 * px) + "-h" + (2 * px)
                + "' width='" + px + "' height='" + px + "'>"
    }
    function faded(match) {
        return "<font color='#8b97a5' size='2'>" + match + "</font>"
    }

    // Only addresses of the picture server's form went in, in list order.
    function test_pictureTable() {
        compare(Object.keys(lib.images),
                ["hand-pink-waving", "person-turqouise-waving", "goat-turquoise-white-horns", "yt", "oops"])
        const lengths = [70, 71, 72, 70, 71]
        Object.keys(lib.images).forEach(function (name, i) {
            const m = /^https:\/\/yt[0-9]\.ggpht\.com\/([A-Za-z0-9_-]+)$/.exec(lib.images[name])
            verify(m, name)
            compare(m[1].length, lengths[i], name)
        })
    }

    function test_render_data() {
        const longName = "abcdefghijklmnopqrstuvwxyzabcdefghijklmno" // 41
        const fortyName = longName.slice(0, 40)
        return [
            { tag: "picture at 20", s: "hi :hand-pink-waving:", want: function () { return "hi " + img("hand-pink-waving", 20) } },
            { tag: "size 0 is 20", s: ":yt:", size: 0, want: function () { return img("yt", 20) } },
            { tag: "size 32", s: ":yt:", size: 32, want: function () { return img("yt", 32) } },
            { tag: "ytg", s: ":ytg:", want: "🎮" },
            { tag: "gg", s: ":text-green-gg:", want: "<font color='#3ddc84'><b>GG</b></font>" },
            { tag: "waving, picture spelling", s: ":person-turqouise-waving:", want: function () { return img("person-turqouise-waving", 20) } },
            { tag: "waving, emoji spelling", s: ":person-turquoise-waving:", want: "🙋" },
            { tag: "goat, picture spelling", s: ":goat-turquoise-white-horns:", want: function () { return img("goat-turquoise-white-horns", 20) } },
            { tag: "goat, emoji spelling", s: ":goat-turqouise-white-horns:", want: "🐐" },
            { tag: "worm", s: ":wormRedBlue:", want: "🪱" },
            { tag: "case counts", s: ":YT:", want: faded(":YT:") },
            { tag: "member emoji", s: ":_member:", want: faded(":_member:") },
            { tag: "one character", s: ":a:", want: ":a:" },
            { tag: "41 characters", s: ":" + longName + ":", want: ":" + longName + ":" },
            { tag: "40 characters", s: ":" + fortyName + ":", want: faded(":" + fortyName + ":") },
            { tag: "two in a row", s: ":yt::oops:", want: function () { return img("yt", 20) + img("oops", 20) } },
            { tag: "sharing a colon", s: ":yt:oops:", want: function () { return img("yt", 20) + "oops:" } },
            { tag: "a time", s: "at 10:30:45", want: "at 10" + faded(":30:") + "45" },
            { tag: "escaped text", s: "a &amp; &lt;b&gt;:yt:&lt;/b&gt;", want: function () { return "a &amp; &lt;b&gt;" + img("yt", 20) + "&lt;/b&gt;" } },
            { tag: "no shortcode", s: "plain text: nothing here", want: "plain text: nothing here" },
            // Left out by the build: short, long and foreign addresses.
            { tag: "69-character picture", s: ":buffering:", want: faded(":buffering:") },
            { tag: "73-character picture", s: ":stayhome:", want: faded(":stayhome:") },
            { tag: "other host", s: ":dothefive:", want: faded(":dothefive:") },
            { tag: "plain http", s: ":elbowbump:", want: faded(":elbowbump:") },
            { tag: "two path segments", s: ":goodvibes:", want: faded(":goodvibes:") },
            { tag: "markup in the address", s: ":thanksdoc:", want: faded(":thanksdoc:") },
            { tag: "no address", s: ":videocall:", want: faded(":videocall:") },
            // Names of the tables' own object machinery are no entries.
            { tag: "__proto__", s: ":__proto__:", want: faded(":__proto__:") },
            { tag: "constructor", s: ":constructor:", want: faded(":constructor:") },
        ]
    }
    function test_render(data) {
        const want = typeof data.want === "function" ? data.want() : data.want
        const got = data.size === undefined ? lib.render(data.s) : lib.render(data.s, data.size)
        compare(got, want)
    }
}
