// The Qt Gui set (korvel_pch_gui.h) with GoogleTest, for the test programs on
// GoogleTest. Qt Test's headers stay out: what they include depends on the
// QT_<module>_LIB macros, which the donors do not define (KorvelPch.cmake).
#pragma once

#include "korvel_pch_gui.h"

#include <gtest/gtest.h>
