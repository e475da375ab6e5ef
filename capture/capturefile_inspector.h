// Test seam of HeldCaptureFile: a call made at every name check, before the
// path is looked at, so that a test can take a folder away at exactly the
// moment between a file being written and its name being checked.
#pragma once

#include "capture/capturefile.h"

#include <functional>

class HeldCaptureFileInspector {
public:
    // Called with the path about to be checked, on the checking thread;
    // empty to remove.
    static void setBeforeNameCheck(std::function<void(const QString& path)> call);
};
