// Saves grabbed pictures of items as PNG files in the build folder's
// test-shots/ so that they can be looked at. save() answers a record whose
// `done` turns true once the file is written (`ok` tells whether it was).
import QtQml

QtObject {
    function save(item, name) {
        const state = { done: false, ok: false, path: testShotsDir + "/" + name + ".png" }
        const started = item.grabToImage(function (result) {
            state.ok = result.saveToFile(state.path)
            state.done = true
        })
        if (!started)
            state.done = true
        return state
    }
}
