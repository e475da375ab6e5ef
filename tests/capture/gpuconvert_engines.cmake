# The conversion engines' tests, in both builds: the CPU reference's tables,
# and the platform's engine compared with it (OpenGL ES natively, Direct3D 11
# under Wine in the cross build).
set(KORVEL_GPUCONVERT_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  set(KORVEL_GPUCONVERT_UNDER_TEST ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_d3d11_under_test.cpp)
  # Direct3D under Wine draws through OpenGL on an X display.
  set(KORVEL_GPUCONVERT_DESKTOP DESKTOP)
else()
  set(KORVEL_GPUCONVERT_UNDER_TEST ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_gles_under_test.cpp)
endif()
if(NOT EXISTS ${KORVEL_GPUCONVERT_UNDER_TEST})
  # No engine of this platform yet: the reference's tables only.
  korvel_gtest(korvel_gpuconvert_tests
    SOURCES ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_reference_tables.cpp
    LIBS korvel_gpuconvert_engines
    LABELS capture)
  return()
endif()
set(KORVEL_GPUCONVERT_PLATFORM_TABLES)
if(WIN32)
  set(KORVEL_GPUCONVERT_PLATFORM_TABLES ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_d3d11_tables.cpp
    ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_staging_tables.cpp)
endif()
korvel_gtest(korvel_gpuconvert_tests
  SOURCES ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_reference_tables.cpp
          ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_engine_tables.cpp
          ${KORVEL_GPUCONVERT_TEST_DIR}/frame_readback_tables.cpp
          ${KORVEL_GPUCONVERT_UNDER_TEST} ${KORVEL_GPUCONVERT_PLATFORM_TABLES}
  LIBS korvel_gpuconvert_engines
  LABELS capture
  TIMEOUT 300
  ${KORVEL_GPUCONVERT_DESKTOP})
korvel_gtest(korvel_gpuconvert_debug_tests
  SOURCES ${KORVEL_GPUCONVERT_TEST_DIR}/gpuconvert_debug_tables.cpp ${KORVEL_GPUCONVERT_UNDER_TEST}
  LIBS korvel_gpuconvert_engines
  LABELS capture
  ${KORVEL_GPUCONVERT_DESKTOP})
