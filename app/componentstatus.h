// Snapshots of the components' state that the tray, the hotkeys and the
// diagnostics read. AppController fills them from its components; a
// component that does not exist gives the default value (exists false).
#pragma once

#include <QString>
#include <QVariantList>

// The capture-to-file path.
struct CaptureStatus {
    bool exists = false;
    bool recording = false;
    bool replayActive = false;
    int replaySeconds = 0;
    int quality = 0;
    int fps = 0;
};

// The 9:16 capture.
struct VerticalStatus {
    bool exists = false;
    bool recording = false;
};

// Go Live.
struct GoLiveStatus {
    bool exists = false;
    bool live = false;
    QString summary;
    int enabledCount = 0;
};

// The friends Link.
struct LinkStatus {
    bool exists = false;
    bool active = false;
    int friendCount = 0;
    QVariantList friends;
};
