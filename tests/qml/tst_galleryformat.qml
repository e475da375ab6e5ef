import QtQuick
import QtTest
import Korvel
import "qrc:/qt/qml/Korvel/GalleryFormat.js" as GalleryFormat

// The gallery's times, sizes and kind vocabulary.
TestCase {
    name: "GalleryFormat"

    function test_fmt_data() {
        return [
            { tag: "zero", ms: 0, text: "0:00" },
            { tag: "negative", ms: -5000, text: "0:00" },
            { tag: "just under a minute", ms: 59999, text: "0:59" },
            { tag: "minute and five", ms: 65000, text: "1:05" },
            { tag: "last before an hour", ms: 3599999, text: "59:59" },
            { tag: "one hour", ms: 3600000, text: "1:00:00" },
            { tag: "hours, minutes, seconds", ms: 3725000, text: "1:02:05" },
            { tag: "not a number", ms: undefined, text: "0:00" }
        ]
    }
    function test_fmt(data) {
        compare(GalleryFormat.fmt(data.ms), data.text)
    }

    function test_fmt1_data() {
        return [
            { tag: "zero", ms: 0, text: "0:00.0" },
            { tag: "negative", ms: -1, text: "0:00.0" },
            { tag: "tenth cut, not rounded", ms: 999, text: "0:00.9" },
            { tag: "fractional ms", ms: 65430.7, text: "1:05.4" },
            { tag: "minutes past an hour", ms: 3725000, text: "62:05.0" }
        ]
    }
    function test_fmt1(data) {
        compare(GalleryFormat.fmt1(data.ms), data.text)
    }

    function test_sizeText_data() {
        return [
            { tag: "zero", b: 0, text: "0 B" },
            { tag: "bytes", b: 512, text: "512 B" },
            { tag: "1023", b: 1023, text: "1023 B" },
            { tag: "1.5 KiB rounds", b: 1536, text: "2 KB" },
            { tag: "one less than a MiB", b: 1048575, text: "1024 KB" },
            { tag: "1 MiB", b: 1048576, text: "1.0 MB" },
            { tag: "just under 100 MiB", b: 104857599, text: "100.0 MB" },
            { tag: "100 MiB drops the decimal", b: 104857600, text: "100 MB" },
            { tag: "150 MiB", b: 157286400, text: "150 MB" },
            { tag: "1 GiB", b: 1073741824, text: "1.0 GB" },
            { tag: "1.5 GiB", b: 1610612736, text: "1.5 GB" }
        ]
    }
    function test_sizeText(data) {
        compare(GalleryFormat.sizeText(data.b), data.text)
    }

    function test_kinds_data() {
        return [
            { tag: "clip", kind: "clip", label: "CLIP", token: "text", title: "Clip" },
            { tag: "replay", kind: "replay", label: "REPLAY", token: "kindReplay", title: "Instant Replay" },
            { tag: "vertical", kind: "vertical", label: "9:16", token: "kindVertical", title: "Vertical 9:16" },
            { tag: "shot", kind: "shot", label: "SHOT", token: "kindShot", title: "Screenshot" },
            { tag: "cover", kind: "cover", label: "COVER", token: "accentSoft", title: "YouTube cover" },
            { tag: "unknown", kind: "gif", label: "", token: "text", title: "Screenshot" },
            { tag: "empty", kind: "", label: "", token: "text", title: "Screenshot" }
        ]
    }
    function test_kinds(data) {
        compare(GalleryFormat.kindLabel(data.kind), data.label)
        compare(GalleryFormat.kindColorToken(data.kind), data.token)
        verify(Theme[data.token] !== undefined, data.token)
        compare(GalleryFormat.kindTitle(data.kind), data.title)
    }

    function test_filters() {
        compare(GalleryFormat.filters().map(f => f.value), ["all", "clip", "replay", "vertical", "shot", "cover"])
        compare(GalleryFormat.filters().map(f => f.label), ["All", "Clips", "Replays", "Vertical", "Shots", "Covers"])
    }
}
