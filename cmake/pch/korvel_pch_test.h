// The Qt Gui set (korvel_pch_gui.h) with GoogleTest, for the test programs on
// GoogleTest. Qt Test's headers stay out: they test QT_TESTCASE_BUILDDIR,
// which each test program defines as its own folder.
#pragma once

#include "korvel_pch_gui.h"

#include <gtest/gtest.h>
