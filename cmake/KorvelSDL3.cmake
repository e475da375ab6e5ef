# SDL3, static, as scripts/fetch-sdl3.sh builds it into the dependency cache
# outside the source tree. KORVEL_SDL3_PREFIX names the prefix (the scripts
# pass what fetch-sdl3.sh printed); without it the newest finished
# sdl3-<version> prefix of KORVEL_DEPS_CACHE is taken, and when there is none
# the first configure runs fetch-sdl3.sh (a few minutes, once per machine).
# Defines the imported target SDL3::SDL3-static for the whole build.
if(TARGET SDL3::SDL3-static)
  return()
endif()

set(KORVEL_DEPS_CACHE "$ENV{KORVEL_DEPS_CACHE}" CACHE PATH "Folder for fetched third-party files")
if(NOT KORVEL_DEPS_CACHE)
  set(KORVEL_DEPS_CACHE "$ENV{HOME}/.cache/korvel-deps")
endif()
set(KORVEL_SDL3_PREFIX "" CACHE PATH "Prefix of the static SDL3 build (scripts/fetch-sdl3.sh prints it)")

function(korvel_sdl3_prefixes out)
  file(GLOB prefixes LIST_DIRECTORIES true "${KORVEL_DEPS_CACHE}/sdl3-*")
  list(SORT prefixes COMPARE NATURAL ORDER DESCENDING)
  set(finished "")
  foreach(prefix ${prefixes})
    if(EXISTS "${prefix}/.complete")
      list(APPEND finished "${prefix}")
    endif()
  endforeach()
  set(${out} "${finished}" PARENT_SCOPE)
endfunction()

if(KORVEL_SDL3_PREFIX)
  set(korvel_sdl3_hints "${KORVEL_SDL3_PREFIX}")
else()
  korvel_sdl3_prefixes(korvel_sdl3_hints)
  if(NOT korvel_sdl3_hints)
    message(STATUS "SDL3: none in ${KORVEL_DEPS_CACHE}, building it (scripts/fetch-sdl3.sh)")
    execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/fetch-sdl3.sh" "${KORVEL_DEPS_CACHE}"
      OUTPUT_VARIABLE korvel_sdl3_fetched OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE korvel_sdl3_rc)
    korvel_sdl3_prefixes(korvel_sdl3_hints)
  endif()
endif()

find_package(SDL3 3.2 CONFIG COMPONENTS SDL3-static GLOBAL
  PATHS ${korvel_sdl3_hints} NO_DEFAULT_PATH)
if(NOT TARGET SDL3::SDL3-static)
  message(FATAL_ERROR "SDL3 (static) not found in ${KORVEL_DEPS_CACHE}: run scripts/fetch-sdl3.sh (after "
    "scripts/install-deps.sh) and pass the prefix it prints as -DKORVEL_SDL3_PREFIX=<prefix>")
endif()
message(STATUS "SDL3 ${SDL3_VERSION} (static) from ${SDL3_DIR}")
