# The live game view's Direct3D 11 slots in plain C++ (no Qt): built in the
# Windows builds, the platform-only cross build among them, where its tests
# run under Wine. The Qt item over it is capture/gameview.cpp.
set(KORVEL_GAMEVIEW_SLOTS_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  add_library(korvel_gameview_slots STATIC
    ${KORVEL_GAMEVIEW_SLOTS_DIR}/gameview_slots.h
    ${KORVEL_GAMEVIEW_SLOTS_DIR}/gameview_d3d11.cpp
    ${KORVEL_GAMEVIEW_SLOTS_DIR}/gameview_d3d11.h)
  target_include_directories(korvel_gameview_slots PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(korvel_gameview_slots PUBLIC UNICODE _UNICODE NOMINMAX)
  target_link_libraries(korvel_gameview_slots PUBLIC korvel_platform_core d3d11 dxguid)
endif()
