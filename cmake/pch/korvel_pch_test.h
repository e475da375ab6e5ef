// The Qt Gui set (korvel_pch_gui.h) with GoogleTest and Qt's signal spy, for
// the test programs on GoogleTest.
#pragma once

#include "korvel_pch_gui.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
