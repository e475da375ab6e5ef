// The program's native QML types, module Korvel.Native 1.0: the facecam
// view's camera, segmenter and face tracker (DshowCamera, Segmenter,
// FaceTracker), the game view (GameView, which needs its registry set with
// GameView::setRegistry before one is made) and the sink mirror
// (SinkMirror). The program, its QML tests and benchmarks register them the
// same way, once, before any document loads.
#pragma once

namespace korvel {

void registerNativeTypes();

} // namespace korvel
