import QtQml

// A double of the gallery model for the gallery page: items in list order,
// the kind filter, drafts, removals whose answer a test sets, and the
// model's signals, which tests emit themselves.
QtObject {
    id: model

    property var items: []
    property string filter: "all"
    property bool editBusy: false
    property string removeAnswer: ""
    property var removed: []
    property var released: []
    property var drafts: ({})
    property var draftCalls: []
    property var waveCalls: []
    property int refreshCount: 0

    signal listChanged()
    signal dataChanged()
    signal releaseRequested(string id)
    signal wavesReady(string id, var waves)
    signal editDone(string kind, bool ok, string message, string newId, string sourceId)

    function rows() {
        return items.filter(it => filter === "all" || it.kind === filter)
    }
    readonly property string firstId: { items; filter; const r = rows(); return r.length ? r[0].itemId : "" }

    function setItems(list) {
        items = list
        listChanged()
    }
    function setFilter(f) {
        filter = f
        listChanged()
    }
    function get(id) {
        const it = items.find(x => x.itemId === id)
        if (!it)
            return {}
        const out = Object.assign({}, it)
        out.hasDraft = drafts[id] !== undefined
        return out
    }
    function indexOf(id) {
        return rows().findIndex(x => x.itemId === id)
    }
    function idAt(row) {
        const r = rows()
        return row >= 0 && row < r.length ? r[row].itemId : ""
    }
    function draft(id) {
        return drafts[id] !== undefined ? drafts[id] : {}
    }
    function setDraft(id, d) {
        const next = Object.assign({}, drafts)
        if (Object.keys(d).length === 0)
            delete next[id]
        else
            next[id] = d
        drafts = next
        draftCalls = draftCalls.concat([[id, d]])
        dataChanged()
        return true
    }
    function loadWaves(id) {
        waveCalls = waveCalls.concat([id])
    }
    function refresh() {
        ++refreshCount
    }
    function remove(id) {
        releaseRequested(id)
        if (removeAnswer !== "")
            return removeAnswer
        removed = removed.concat([id])
        setItems(items.filter(x => x.itemId !== id))
        return ""
    }
}
