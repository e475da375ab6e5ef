// AppController: the components' state as the tray, the hotkeys, the overlay
// and the diagnostics read it. Each reader goes through these functions, so a
// component that joins the controller is read in one place; a component that
// does not exist reads as absent (its entries disabled, its keys never
// registered, its diagnostics line dropped or "off").
#include "app/appcontroller.h"

#include "app/traymenu.h"
#include "capture/capturecrop.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "deck/deckserver.h"
#include "live/dasminlive.h"
#include "link/dasminlink.h"

CaptureStatus AppController::captureStatus() const
{
    CaptureStatus s;
    if (!m_capture)
        return s;
    s.exists = true;
    s.recording = m_capture->recording();
    s.replayActive = m_capture->replayActive();
    s.replaySeconds = m_capture->replaySeconds();
    s.quality = m_capture->quality();
    s.fps = m_capture->fps();
    return s;
}

VerticalStatus AppController::verticalStatus() const
{
    VerticalStatus s;
    if (!m_vertical)
        return s;
    s.exists = true;
    s.recording = m_vertical->recording();
    return s;
}

GoLiveStatus AppController::goLiveStatus() const
{
    GoLiveStatus s;
    if (!m_goLive)
        return s;
    s.exists = true;
    s.live = m_goLive->live();
    s.summary = m_goLive->summary();
    s.enabledCount = m_goLive->enabledCount();
    return s;
}

LinkStatus AppController::linkStatus() const
{
    LinkStatus s;
    if (!m_link)
        return s;
    s.exists = true;
    s.active = m_link->active();
    s.friendCount = m_link->friendCount();
    s.friends = m_link->friends();
    return s;
}

TrayPhones AppController::trayPhones() const
{
    TrayPhones phones;
    if (!m_deck)
        return phones;
    phones.deck = true;
    phones.enabled = m_deck->enabled();
    phones.devices = m_deck->devices();
    return phones;
}

bool AppController::cropEditing() const
{
    return m_crop && m_crop->editing();
}
