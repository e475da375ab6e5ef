#include "nativetypes.h"

#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"

#include <QtQml/qqml.h>

namespace korvel {

void registerNativeTypes()
{
    qmlRegisterType<DasminCamera>("Korvel.Native", 1, 0, "DshowCamera");
    qmlRegisterType<DasminSegmenter>("Korvel.Native", 1, 0, "Segmenter");
    qmlRegisterType<DasminFaceTracker>("Korvel.Native", 1, 0, "FaceTracker");
    qmlRegisterType<GameView>("Korvel.Native", 1, 0, "GameView");
    qmlRegisterType<SinkMirror>("Korvel.Native", 1, 0, "SinkMirror");
}

} // namespace korvel
