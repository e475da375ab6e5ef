# The game view's Direct3D 11 slots, in the Windows cross build under Wine
# (Direct3D there draws through OpenGL on an X display).
if(WIN32)
  korvel_gtest(korvel_gameview_slots_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameview_d3d11_tables.cpp
            ${CMAKE_CURRENT_LIST_DIR}/gpuconvert_d3d11_under_test.cpp
    LIBS korvel_gameview_slots korvel_gpuconvert_engines
    LABELS capture
    DESKTOP)
endif()
