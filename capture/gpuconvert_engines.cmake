# The conversion engines of the capture-to-file path in plain C++ (no Qt, no
# FFmpeg), built in both builds: the plan and CPU reference everywhere, the
# OpenGL ES engine on Linux, the Direct3D 11 engine and the staging read-back
# of captured textures on Windows, and the read of a captured frame's pixels
# for the conversions that run on the CPU. The wrapper that hands them the
# captured frames is capture/gpuconvert.cpp.
set(KORVEL_GPUCONVERT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(korvel_gpuconvert_engines STATIC
  ${KORVEL_GPUCONVERT_DIR}/gpuconvert_engine.h
  ${KORVEL_GPUCONVERT_DIR}/gpuconvert_reference.cpp
  ${KORVEL_GPUCONVERT_DIR}/gpuconvert_reference.h
  ${KORVEL_GPUCONVERT_DIR}/frame_readback.cpp
  ${KORVEL_GPUCONVERT_DIR}/frame_readback.h)
target_include_directories(korvel_gpuconvert_engines PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(korvel_gpuconvert_engines PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(WIN32 AND EXISTS ${KORVEL_GPUCONVERT_DIR}/gpuconvert_d3d11.cpp)
  target_sources(korvel_gpuconvert_engines PRIVATE
    ${KORVEL_GPUCONVERT_DIR}/gpuconvert_d3d11.cpp ${KORVEL_GPUCONVERT_DIR}/gpuconvert_d3d11.h
    ${KORVEL_GPUCONVERT_DIR}/gpuconvert_staging.cpp ${KORVEL_GPUCONVERT_DIR}/gpuconvert_staging.h)
  target_compile_definitions(korvel_gpuconvert_engines PUBLIC UNICODE _UNICODE NOMINMAX)
  target_link_libraries(korvel_gpuconvert_engines PUBLIC d3d11 d3dcompiler_47 dxgi dxguid)
elseif(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVEL_GPUCONVERT_GLES REQUIRED IMPORTED_TARGET egl glesv2)
  target_sources(korvel_gpuconvert_engines PRIVATE
    ${KORVEL_GPUCONVERT_DIR}/gpuconvert_gles.cpp ${KORVEL_GPUCONVERT_DIR}/gpuconvert_gles.h)
  target_link_libraries(korvel_gpuconvert_engines PUBLIC PkgConfig::KORVEL_GPUCONVERT_GLES)
endif()
