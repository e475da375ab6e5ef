// Times, sizes and the kind vocabulary of the gallery: pure functions shared
// by the gallery page and the documents that show its items.
.pragma library

function pad2(n) {
    return (n < 10 ? "0" : "") + n
}

// A duration or position as m:ss, or h:mm:ss once there are hours.
function fmt(ms) {
    const s = Math.max(0, Math.floor(Number(ms) / 1000)) || 0
    const h = Math.floor(s / 3600)
    const m = Math.floor(s / 60) % 60
    const sec = pad2(s % 60)
    return h > 0 ? h + ":" + pad2(m) + ":" + sec : m + ":" + sec
}

// A position as minutes, seconds and the tenth cut off (never rounded up);
// minutes run on past an hour.
function fmt1(ms) {
    const t = Math.max(0, Number(ms)) || 0
    const s = Math.floor(t / 1000)
    const tenth = Math.floor((t % 1000) / 100)
    return Math.floor(s / 60) + ":" + pad2(s % 60) + "." + tenth
}

// A byte count in units of 1024.
function sizeText(b) {
    const n = Number(b) || 0
    if (n >= 1073741824)
        return (n / 1073741824).toFixed(1) + " GB"
    if (n >= 1048576)
        return (n / 1048576).toFixed(n >= 104857600 ? 0 : 1) + " MB"
    if (n >= 1024)
        return Math.round(n / 1024) + " KB"
    return n + " B"
}

// The filter values in the order of the filter chips; the labels are
// translated by the page.
const filterKinds = ["all", "clip", "replay", "vertical", "shot", "cover"]

// Badge text of a kind; the badge texts are not translated.
function kindLabel(k) {
    switch (k) {
    case "clip": return "CLIP"
    case "replay": return "REPLAY"
    case "vertical": return "9:16"
    case "shot": return "SHOT"
    case "cover": return "COVER"
    }
    return ""
}

// The name of the theme colour that tints a kind's badge.
function kindColorToken(k) {
    switch (k) {
    case "replay": return "kindReplay"
    case "vertical": return "kindVertical"
    case "shot": return "kindShot"
    case "cover": return "accentSoft"
    }
    return "text"
}

// The title of a kind, as the side panel heads an item.
function kindTitle(k) {
    switch (k) {
    case "clip": return qsTr("Clip")
    case "replay": return qsTr("Instant Replay")
    case "vertical": return qsTr("Vertical 9:16")
    case "cover": return qsTr("YouTube cover")
    }
    return qsTr("Screenshot")
}

// The filter values with their chip labels, in chip order.
function filters() {
    const labels = [qsTr("All"), qsTr("Clips"), qsTr("Replays"), qsTr("Vertical"), qsTr("Shots"), qsTr("Covers")]
    return filterKinds.map(function (k, i) { return { value: k, label: labels[i] } })
}

// The age of a history step at `nowMs` (both milliseconds since the epoch)
// as { unit, n }: "now" under 5 s (a step dated after `nowMs` included),
// whole seconds under 60 s, whole minutes from then on, halves rounded up.
function histAge(nowMs, at) {
    const s = Math.max(0, (Number(nowMs) - Number(at)) / 1000) || 0
    if (s < 5)
        return { unit: "now", n: 0 }
    if (s < 60)
        return { unit: "s", n: Math.floor(s + 0.5) }
    return { unit: "min", n: Math.floor(s / 60 + 0.5) }
}
