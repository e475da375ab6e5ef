// AppController: the components' state as the tray, the hotkeys, the overlay
// and the diagnostics read it. Each reader goes through these functions, so a
// component that joins the controller is read in one place; a component that
// does not exist reads as absent (its entries disabled, its keys never
// registered, its diagnostics line dropped or "off").
#include "app/appcontroller.h"

#include "app/traymenu.h"

CaptureStatus AppController::captureStatus() const
{
    // Filled from the capture-to-file path (ExportCapture: recording(),
    // replayActive(), and its "replaySeconds", "quality" and "fps"
    // properties) once it exists.
    return CaptureStatus();
}

VerticalStatus AppController::verticalStatus() const
{
    // Filled from the 9:16 capture (VerticalCapture::recording()) once it
    // exists.
    return VerticalStatus();
}

GoLiveStatus AppController::goLiveStatus() const
{
    // Filled from Go Live (DasminGoLive: live, summary, enabledCount())
    // once it exists.
    return GoLiveStatus();
}

LinkStatus AppController::linkStatus() const
{
    // Filled from the Link (DasminLink: active(), friendCount(), friends())
    // once it exists.
    return LinkStatus();
}

TrayPhones AppController::trayPhones() const
{
    // Filled from the Deck server (its enabled and devices properties) once
    // it exists.
    return TrayPhones();
}

bool AppController::cropEditing() const
{
    // The capture crop's editing flag once the crop exists.
    return false;
}
