// The cover maker's inspector, under the layer list: the settings of the
// selected layer (arrangement and placement, then its text, game name or
// picture section) or of the background, then the note and the hint. Chips
// and swatches close a history step; knobs and text fields only write, and
// the maker merges their runs.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: insp
    objectName: "coverInspector"
    property Item maker: null

    readonly property var cur: maker ? maker.cur : null
    readonly property string type: cur && cur.type ? String(cur.type) : ""
    readonly property bool onBackground: maker !== null && maker.sel === -1
    readonly property var doc: maker ? maker.doc : ({})

    spacing: 10

    function write(patch) { maker.setLayer(maker.sel, patch) }
    function writeStep(patch) {
        maker.setLayer(maker.sel, patch)
        maker.pushHist()
    }
    function docStep(patch) {
        maker.setDoc(patch)
        maker.pushHist()
    }
    function num(v, dflt) {
        const n = Number(v)
        return v === undefined || v === null || v === "" || !isFinite(n) ? dflt : n
    }
    // A text control shows the stored text (what was cut back disappears),
    // its cursor kept where it was as far as the text reaches.
    function show(field, stored) {
        if (field.text === stored)
            return
        const pos = field.cursorPosition
        field.text = stored
        field.cursorPosition = Math.min(pos, stored.length)
    }
    function quarter(delta) {
        const r = Math.round(num(cur ? cur.rot : undefined, 0))
        return ((((r + delta + 540) % 360) + 360) % 360) - 180
    }
    readonly property var words: type === "text" ? String(cur.text || "").split(/\s+/).filter(w => w !== "") : []

    component Label12: Text {
        Layout.fillWidth: true
        font.pixelSize: 12
        color: Theme.textMuted
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
    }

    // ---- Arrangement and placement ----
    ColumnLayout {
        objectName: "placement"
        visible: insp.cur !== null
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            CoverControls.Chip {
                objectName: "forwardChip"
                text: qsTr("Forward")
                accessibleName: qsTr("Bring forward")
                onClicked: insp.maker.moveLayer(insp.maker.sel, 1)
            }
            CoverControls.Chip {
                objectName: "backChip"
                text: qsTr("Back")
                accessibleName: qsTr("Send backward")
                onClicked: insp.maker.moveLayer(insp.maker.sel, -1)
            }
            Item { Layout.fillWidth: true }
            CoverControls.Chip {
                objectName: "deleteChip"
                text: qsTr("Delete")
                accessibleName: qsTr("Delete layer")
                onClicked: insp.maker.removeLayer(insp.maker.sel)
            }
        }
        CoverControls.Knob {
            objectName: "sizeKnob"
            text: qsTr("Size")
            from: insp.type === "badge" ? 10 : 16
            to: insp.type === "badge" ? 120 : insp.type === "text" ? 400 : 720
            v: insp.cur ? (Number(insp.cur.size) || 100) : 100
            onChanged: value => insp.write({ size: Math.round(value) })
        }
        CoverControls.Knob {
            objectName: "xKnob"
            text: qsTr("X position")
            from: 0
            to: 100
            suffix: " %"
            v: insp.cur ? insp.maker.centreOf(insp.cur)[0] * 100 : 0
            onChanged: value => insp.write({ x: value / 100 })
        }
        CoverControls.Knob {
            objectName: "yKnob"
            text: qsTr("Y position")
            from: 0
            to: 100
            suffix: " %"
            v: insp.cur ? insp.maker.centreOf(insp.cur)[1] * 100 : 0
            onChanged: value => insp.write({ y: value / 100 })
        }
        CoverControls.Knob {
            objectName: "rotKnob"
            text: qsTr("Rotate")
            from: -180
            to: 180
            suffix: "°"
            v: insp.cur ? insp.num("rot" in insp.cur ? insp.cur.rot : insp.cur.tilt, 0) : 0
            onChanged: value => insp.write({ rot: Math.round(value), tilt: undefined })
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            CoverControls.Chip {
                objectName: "rotLeftChip"
                text: "−90°"
                accessibleName: qsTr("Rotate left")
                onClicked: insp.writeStep({ rot: insp.quarter(-90), tilt: undefined })
            }
            CoverControls.Chip {
                objectName: "rotZeroChip"
                text: "0°"
                accessibleName: qsTr("Straighten")
                onClicked: insp.writeStep({ rot: 0, tilt: undefined })
            }
            CoverControls.Chip {
                objectName: "rotRightChip"
                text: "+90°"
                accessibleName: qsTr("Rotate right")
                onClicked: insp.writeStep({ rot: insp.quarter(90), tilt: undefined })
            }
        }
    }

    // ---- Text ----
    ColumnLayout {
        objectName: "textSection"
        visible: insp.type === "text"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 10

        CoverControls.Cap { text: qsTr("TEXT") }
        TextArea {
            id: textArea
            objectName: "textArea"
            Layout.fillWidth: true
            wrapMode: TextEdit.NoWrap
            textFormat: TextEdit.PlainText
            color: Theme.text
            Accessible.name: qsTr("Cover text")
            readonly property string stored: insp.type === "text" && insp.cur.text !== undefined ? String(insp.cur.text) : ""
            onStoredChanged: insp.show(textArea, stored)
            Component.onCompleted: text = stored
            onTextChanged: {
                if (text === stored || insp.type !== "text")
                    return
                insp.write({ text: text.slice(0, 120), hi: {} })
                insp.show(textArea, stored)
            }
        }
        Label12 { text: qsTr("Font") }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            rowSpacing: 6
            columnSpacing: 6
            Repeater {
                model: ["Anton", "Bebas Neue", "Bangers", "Archivo Black", "Impact"]
                delegate: CoverControls.Chip {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 42
                    objectName: "font_" + modelData
                    text: modelData
                    fontFamily: modelData
                    fontSize: 18
                    on: insp.cur !== null && insp.cur.font === modelData
                    accessibleName: "Font " + modelData
                    onClicked: insp.writeStep({ font: modelData })
                }
            }
        }
        Label12 {
            objectName: "colorLabel"
            text: insp.maker && insp.maker.selWord >= 0 ? qsTr("Color of the selected word")
                                                       : qsTr("Color (tap a word below to color just that word)")
        }
        CoverControls.Swatches {
            objectName: "textSwatches"
            colors: insp.maker ? insp.maker.palette : []
            current: {
                if (insp.type !== "text")
                    return ""
                const w = insp.maker.selWord
                const hi = insp.cur.hi || {}
                if (w >= 0 && hi[String(w)] !== undefined)
                    return String(hi[String(w)])
                return insp.cur.color !== undefined ? String(insp.cur.color) : ""
            }
            onPicked: c => {
                const w = insp.maker.selWord
                if (w >= 0) {
                    const hi = JSON.parse(JSON.stringify(insp.cur.hi || {}))
                    hi[String(w)] = c
                    insp.writeStep({ hi: hi })
                } else {
                    insp.writeStep({ color: c })
                }
            }
        }
        Flow {
            objectName: "wordChips"
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: insp.words
                delegate: CoverControls.Chip {
                    required property string modelData
                    required property int index
                    height: 30
                    objectName: "word" + index
                    text: modelData
                    on: insp.maker.selWord === index
                    accessibleName: "Word " + modelData
                    onClicked: insp.maker.selWord = insp.maker.selWord === index ? -1 : index
                }
            }
        }
        CoverControls.Knob {
            objectName: "outlineKnob"
            text: qsTr("Outline")
            from: 0
            to: 24
            suffix: " px"
            v: insp.cur ? insp.num(insp.cur.outline, 0) : 0
            onChanged: value => insp.write({ outline: Math.round(value) })
        }
        CoverControls.Knob {
            objectName: "shadowKnob"
            text: qsTr("Shadow")
            from: 0
            to: 100
            suffix: " %"
            v: insp.cur ? insp.num(insp.cur.shadow, 0) * 100 : 0
            onChanged: value => insp.write({ shadow: value / 100 })
        }
        CoverControls.Knob {
            objectName: "glowKnob"
            text: qsTr("Glow")
            from: 0
            to: 100
            suffix: " %"
            v: insp.cur ? insp.num(insp.cur.glow, 0) * 100 : 0
            onChanged: value => insp.write({ glow: value / 100 })
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [{ v: "left", t: qsTr("Left") }, { v: "center", t: qsTr("Center") }, { v: "right", t: qsTr("Right") }]
                delegate: CoverControls.Chip {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    objectName: "align_" + modelData.v
                    text: modelData.t
                    on: insp.cur !== null && insp.cur.align === modelData.v
                    accessibleName: "Align " + modelData.t
                    onClicked: insp.writeStep({ align: modelData.v })
                }
            }
        }
    }

    // ---- Game name ----
    ColumnLayout {
        objectName: "badgeSection"
        visible: insp.type === "badge"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 10

        CoverControls.Cap { text: qsTr("GAME NAME") }
        TextField {
            id: badgeField
            objectName: "badgeField"
            Layout.fillWidth: true
            color: Theme.text
            Accessible.name: qsTr("Game name text")
            readonly property string stored: insp.type === "badge" && insp.cur.text !== undefined ? String(insp.cur.text) : ""
            onStoredChanged: insp.show(badgeField, stored)
            Component.onCompleted: text = stored
            onTextChanged: {
                if (text === stored || insp.type !== "badge")
                    return
                insp.write({ text: text.slice(0, 40) })
                insp.show(badgeField, stored)
            }
        }
        CoverControls.Swatches {
            objectName: "badgeSwatches"
            prefix: "Badge color "
            colors: insp.maker ? insp.maker.palette : []
            current: insp.type === "badge" && insp.cur.color !== undefined ? String(insp.cur.color) : ""
            onPicked: c => insp.writeStep({ color: c })
        }
    }

    // ---- Picture ----
    ColumnLayout {
        objectName: "pictureSection"
        visible: insp.type === "image"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 10

        readonly property bool hasFile: insp.type === "image" && !!insp.cur.file
        readonly property bool cutOut: insp.type === "image" && !!insp.cur.orig

        CoverControls.Cap { text: insp.type === "image" && insp.cur.role === "cam" ? qsTr("FACECAM") : qsTr("PICTURE") }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            CoverControls.Chip {
                objectName: "cameraChip"
                text: qsTr("Camera photo")
                enabled: !insp.maker.busy
                onClicked: insp.maker.takeCameraPhoto()
            }
            CoverControls.Chip {
                objectName: "facecamChip"
                text: qsTr("Facecam picture")
                visible: insp.maker.camImage !== ""
                enabled: !insp.maker.busy
                onClicked: insp.writeStep({ file: insp.maker.camImage, orig: "" })
            }
            CoverControls.Chip {
                objectName: "pictureChip"
                text: qsTr("Picture…")
                accessibleName: qsTr("Choose picture")
                enabled: !insp.maker.busy
                onClicked: insp.maker.pickPicture("layer")
            }
        }
        CoverControls.Chip {
            objectName: "cutoutChip"
            Layout.fillWidth: true
            text: parent.cutOut ? qsTr("Undo cut-out") : qsTr("Cut out the background (AI)")
            accessibleName: qsTr("Cut out the background")
            on: parent.cutOut
            // Cutting out needs the accounts' cut-out job; undoing one needs nothing.
            enabled: !insp.maker.busy && parent.hasFile && (parent.cutOut || insp.maker.canCutout)
            onClicked: insp.maker.toggleCutout()
        }
        Label12 { text: qsTr("Shape") }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [{ v: "circle", t: qsTr("Circle") }, { v: "rounded", t: qsTr("Rounded") },
                        { v: "square", t: qsTr("Square") }, { v: "arch", t: qsTr("Arch") }, { v: "free", t: qsTr("No frame") }]
                delegate: CoverControls.Chip {
                    required property var modelData
                    objectName: "shape_" + modelData.v
                    text: modelData.t
                    on: insp.cur !== null && insp.cur.shape === modelData.v
                    accessibleName: "Shape " + modelData.t
                    onClicked: insp.writeStep({ shape: modelData.v })
                }
            }
        }
        CoverControls.Knob {
            objectName: "borderKnob"
            text: qsTr("Border")
            from: 0
            to: 24
            suffix: " px"
            v: insp.cur ? insp.num(insp.cur.border, 0) : 0
            onChanged: value => insp.write({ border: Math.round(value) })
        }
        CoverControls.Swatches {
            objectName: "borderSwatches"
            prefix: "Border color "
            colors: insp.maker ? insp.maker.palette : []
            current: insp.type === "image" && insp.cur.borderColor !== undefined ? String(insp.cur.borderColor) : ""
            onPicked: c => insp.writeStep({ borderColor: c })
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            CoverControls.Chip {
                objectName: "shadowChip"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Shadow")
                on: insp.cur !== null && insp.cur.shadow === true
                onClicked: insp.writeStep({ shadow: !(insp.cur.shadow === true) })
            }
            CoverControls.Chip {
                objectName: "flipHChip"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Flip ↔")
                accessibleName: qsTr("Flip left-right")
                on: insp.cur !== null && (insp.cur.flipH === true || insp.cur.flip === true)
                onClicked: insp.writeStep({ flipH: !on, flip: undefined })
            }
            CoverControls.Chip {
                objectName: "flipVChip"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Flip ↕")
                accessibleName: qsTr("Flip upside down")
                on: insp.cur !== null && insp.cur.flipV === true
                onClicked: insp.writeStep({ flipV: !on })
            }
        }
    }

    // ---- Background ----
    ColumnLayout {
        objectName: "backgroundSection"
        visible: insp.onBackground
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 10

        CoverControls.Cap { text: qsTr("BACKGROUND") }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            CoverControls.Chip {
                objectName: "clipFrameChip"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Frame from the clip")
                on: !insp.doc.file
                onClicked: insp.docStep({ file: "" })
            }
            CoverControls.Chip {
                objectName: "bgPictureChip"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Your picture…")
                accessibleName: qsTr("Background picture")
                on: !!insp.doc.file
                onClicked: insp.maker.pickPicture("bg")
            }
        }
        CoverControls.Knob {
            objectName: "zoomKnob"
            text: qsTr("Zoom")
            from: 100
            to: 300
            suffix: " %"
            v: insp.num(insp.doc.zoom, 1) * 100
            onChanged: value => insp.maker.setDoc({ zoom: value / 100 })
        }
        CoverControls.Knob {
            objectName: "brightKnob"
            text: qsTr("Brightness")
            from: -50
            to: 50
            v: insp.num(insp.doc.bright, 0)
            onChanged: value => insp.maker.setDoc({ bright: Math.round(value) })
        }
        CoverControls.Knob {
            objectName: "satKnob"
            text: qsTr("Saturation")
            from: -100
            to: 100
            v: insp.num(insp.doc.sat, 0)
            onChanged: value => insp.maker.setDoc({ sat: Math.round(value) })
        }
        CoverControls.Knob {
            objectName: "blurKnob"
            text: qsTr("Blur")
            from: 0
            to: 20
            v: insp.num(insp.doc.blur, 0)
            onChanged: value => insp.maker.setDoc({ blur: Math.round(value) })
        }
        Label12 { text: qsTr("Darken for text") }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [{ v: "none", t: qsTr("None") }, { v: "left", t: qsTr("Left") }, { v: "center", t: qsTr("All") },
                        { v: "bottom", t: qsTr("Bottom") }, { v: "split", t: qsTr("Half") }]
                delegate: CoverControls.Chip {
                    required property var modelData
                    objectName: "shade_" + modelData.v
                    text: modelData.t
                    on: (insp.doc.shade === undefined || insp.doc.shade === "" ? "none" : insp.doc.shade) === modelData.v
                    accessibleName: "Darken " + modelData.t
                    onClicked: insp.docStep({ shade: modelData.v })
                }
            }
        }
        Label12 { text: qsTr("Zoomed in? Drag the picture on the cover to move it.") }
    }

    // ---- Note and hint ----
    Label12 {
        objectName: "noteLine"
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        visible: insp.maker !== null && insp.maker.note !== ""
        text: insp.maker ? insp.maker.note : ""
        Accessible.name: "Cover note " + text
    }
    Text {
        objectName: "hintLine"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        font.pixelSize: 11
        color: Theme.textMuted
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: qsTr("Drag to move · corner to resize · arrows nudge (Shift = 10 px) · Delete removes · Ctrl+Z undo")
    }
    Item { Layout.preferredHeight: 10 }
}
