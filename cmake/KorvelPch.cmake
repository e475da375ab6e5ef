# Precompiled headers: the standard, Qt and FFmpeg headers that most files
# include (cmake/pch/) are compiled once a build, by two small donor targets,
# and every native target built on Qt reuses one of them, instead of parsing
# them again in each file.
#
# GCC takes a precompiled header only where what it was made with matches:
# the macros defined when it was made must be defined when it is used, and a
# macro defined only when it is used must not appear in it. So the donors
# define no more than every user does (no QT_<module>_LIB: the headers kept
# in it never test those), and every user compiles with -pthread as the
# donors do (its _REENTRANT is tested by the C library's headers). A file for
# which the header does not fit still builds, by parsing the headers itself
# (-Winvalid-pch names the cause).
#
# ccache caches these compiles when the header is included through
# -fpch-preprocess and its sloppiness lets the header's macros and time
# stamps be (the launcher is set so in the top-level file).
option(KORVEL_PCH "Build with precompiled headers" ON)

# korvel_pch_sweep(): gives every C++ target below the top folder that links
# Qt (directly or through our libraries) the donor precompiled header that
# fits it: korvel_pch_test for the test programs on GoogleTest, korvel_pch_gui
# for the others on Qt Gui, korvel_pch_core for the rest.
function(korvel_pch_sweep)
  if(NOT KORVEL_PCH OR CMAKE_CROSSCOMPILING OR MSVC OR NOT TARGET Qt6::Core)
    return()
  endif()
  set(qt_modules Core Gui Quick Qml Multimedia)
  # Found here too: the folders that found them see their targets, this one not.
  find_package(Qt6 REQUIRED COMPONENTS ${qt_modules})
  set(pch_dir ${PROJECT_SOURCE_DIR}/cmake/pch)
  set(empty ${CMAKE_BINARY_DIR}/korvel_pch_empty.cpp)
  file(CONFIGURE OUTPUT ${empty} CONTENT "// The donor of a precompiled header compiles nothing of its own.\n")
  # test_optimised: the test header at the build's level (see below).
  foreach(kind core gui test test_optimised)
    set(donor korvel_pch_${kind})
    string(REGEX REPLACE "_optimised$" "" header ${kind})
    add_library(${donor} OBJECT ${empty})
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_compile_options(${donor} PRIVATE -pthread)
    target_compile_definitions(${donor} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
    # The folders of the headers, as paths (the imported targets are seen
    # only here): a user for which the header does not fit parses it, and
    # finds them too.
    set(pch_includes_${kind})
    foreach(module ${qt_modules})
      if(NOT kind STREQUAL "core" OR module STREQUAL "Core")
        get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
        list(APPEND pch_includes_${kind} ${dirs})
      endif()
    endforeach()
    if(header STREQUAL "test")
      get_target_property(dirs GTest::gtest INTERFACE_INCLUDE_DIRECTORIES)
      if(dirs)
        list(APPEND pch_includes_${kind} ${dirs})
      endif()
      # GoogleTest's own definitions (GTEST_HAS_PTHREAD), which its users
      # get from its target too.
      get_target_property(gtest_options GTest::gtest INTERFACE_COMPILE_OPTIONS)
      if(gtest_options)
        target_compile_options(${donor} PRIVATE ${gtest_options})
      endif()
    endif()
    # Named through the include path rather than by its full path, which
    # would stand in the generated header and so in the compiler cache's key:
    # a clone in another folder then takes the header and everything built
    # on it from the cache.
    list(APPEND pch_includes_${kind} ${pch_dir})
    list(REMOVE_DUPLICATES pch_includes_${kind})
    target_include_directories(${donor} SYSTEM PRIVATE ${pch_includes_${kind}})
    target_precompile_headers(${donor} PRIVATE <korvel_pch_${header}.h>)
    korvel_pch_ccache(${donor})
    # The compiler cache hashes every file a compile includes, this header of
    # 150 to 200 MB too, at each hit and each miss: 0.45 s of a 0.5 s hit.
    # With its external checksum on (the launcher, top-level file) it hashes
    # the header's checksum file beside it instead (0.04 s a hit), which is
    # written again whenever the header is, before any of its users compiles
    # (each user depends on <donor>_sum). A fresh clone's native build from a
    # warm cache took 103 s that way on two processors, against 214 s.
    set(gch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${donor}.dir/cmake_pch.hxx.gch)
    add_custom_command(OUTPUT ${gch}.sum
      COMMAND ${CMAKE_COMMAND} -DIN=${gch} -DOUT=${gch}.sum -P ${PROJECT_SOURCE_DIR}/cmake/pch-sum.cmake
      DEPENDS ${gch} ${PROJECT_SOURCE_DIR}/cmake/pch-sum.cmake VERBATIM)
    add_custom_target(${donor}_sum DEPENDS ${gch}.sum)
    add_dependencies(${donor}_sum ${donor})
    if(kind STREQUAL "test")
      # Its users compile at the test code's level (__OPTIMIZE__ is one of
      # the macros that must match).
      korvel_test_code_options(${donor})
    endif()
  endforeach()

  korvel_pch_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    korvel_pch_links(links ${target})
    if("GTest::gtest" IN_LIST links AND "Qt6::Gui" IN_LIST links)
      set(donor korvel_pch_test)
    elseif("Qt6::Gui" IN_LIST links)
      set(donor korvel_pch_gui)
    elseif("Qt6::Core" IN_LIST links)
      set(donor korvel_pch_core)
    else()
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    if(donor STREQUAL "korvel_pch_test" AND dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      korvel_test_code_options(${target})
    elseif(donor STREQUAL "korvel_pch_test")
      # A benchmark on the tests' helpers keeps the build's level for its
      # figures, and takes the test header made at that level.
      set(donor korvel_pch_test_optimised)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
    # The file that gathers a target's moc output: for 197 of the 229
    # targets it holds nothing, and with the header it took 0.5 to 0.8 s all
    # the same to compile (through the compiler cache, a miss), 0.05 s
    # without: about 120 processor-seconds of a native build from an empty
    # cache.
    korvel_pch_skip_moc_file(${target})
    add_dependencies(${target} ${donor}_sum)
    string(REPLACE "korvel_pch_" "pch_includes_" includes ${donor})
    target_include_directories(${target} SYSTEM PRIVATE ${${includes}})
    target_compile_options(${target} PRIVATE -pthread)
    korvel_pch_ccache(${target})
  endforeach()
endfunction()

# The test programs on GoogleTest (the targets given korvel_pch_test: the
# test programs, their shared support and recording helpers) compile their
# own files without optimisation: most of a build's compile time went into
# optimising the expanded test macros of large batches (a test batch took 182 s
# at -O2 under the address sanitizer and 20 s at -O0), while a test's run time
# is spent in the product's libraries, which keep the build's level. Programs
# that must keep pace at run time (the test games, the tone player, the
# probes) do not link GoogleTest and keep it too. KORVEL_TEST_CODE_FLAGS
# empty keeps the build's level for the test code as well.
set(KORVEL_TEST_CODE_FLAGS "-O0" CACHE STRING "Compile options of the test programs' own files")

# In the address and undefined-behaviour sanitizer build the test programs'
# own files are compiled under the address sanitizer alone: the checks for
# undefined behaviour stay in the product's libraries and programs, which is
# what that phase tests, and they made each test file take two thirds longer
# to compile (a batch of the Link's tests 37 s → 62 s).
set(KORVEL_TEST_CODE_SANITIZE_FLAGS "")
if(KORVEL_SANITIZE MATCHES "undefined" AND KORVEL_SANITIZE MATCHES "address")
  set(KORVEL_TEST_CODE_SANITIZE_FLAGS "-fno-sanitize=undefined")
endif()

# korvel_test_code_options(<target>): the test code's options on that target
# (after the build type's, so they win).
function(korvel_test_code_options target)
  if(KORVEL_TEST_CODE_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${KORVEL_TEST_CODE_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
  if(KORVEL_TEST_CODE_SANITIZE_FLAGS)
    target_compile_options(${target} PRIVATE ${KORVEL_TEST_CODE_SANITIZE_FLAGS})
  endif()
endfunction()

# korvel_pch_skip_moc_file(<target>): the target's gathered moc output
# (AUTOMOC's mocs_compilation.cpp) compiles without the precompiled header
# when it will hold nothing: when none of the headers AUTOMOC reads for the
# target (its listed headers, and those beside its files by their names)
# declares a moc'd class. With moc output in it the header still pays (the
# controller's took 1.9 s with it, 4.7 s without). A header that does not
# exist yet (a generated one) keeps the header, to be safe.
function(korvel_pch_skip_moc_file target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(source MATCHES "\\$<")
      return()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    set(headers)
    if(path MATCHES "\\.(h|hh|hpp|hxx)$")
      set(headers ${path})
      if(NOT EXISTS ${path})
        return()
      endif()
    elseif(path MATCHES "^(.*)\\.(c|cc|cpp|cxx)$")
      foreach(suffix .h .hh .hpp .hxx _p.h)
        if(EXISTS ${CMAKE_MATCH_1}${suffix})
          list(APPEND headers ${CMAKE_MATCH_1}${suffix})
        endif()
      endforeach()
    endif()
    foreach(header ${headers})
      file(STRINGS ${header} moc_macros REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(moc_macros)
        return()
      endif()
    endforeach()
  endforeach()
  get_target_property(dir ${target} AUTOGEN_BUILD_DIR)
  if(NOT dir)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(dir ${binary_dir}/${target}_autogen)
  endif()
  set_source_files_properties(${dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# korvel_pch_ccache(<target>): ccache sees the precompiled header in the
# preprocessed text (and so in its key) instead of skipping the compile.
function(korvel_pch_ccache target)
  if(CCACHE_PROGRAM)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endfunction()

# korvel_pch_targets(<var> <dir>): the C++ libraries and programs of that
# folder and the folders below it.
function(korvel_pch_targets var dir)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    if(target MATCHES "^korvel_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
      continue()
    endif()
    list(APPEND found ${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    korvel_pch_targets(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# korvel_pch_links(<var> <target>): the targets that one links, directly or
# through the libraries it links.
function(korvel_pch_links var target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    set(next)
    get_target_property(imported ${current} IMPORTED)
    if(NOT imported)
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND next ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND next ${interface})
    endif()
    foreach(item ${next})
      # $<LINK_ONLY:x> and other wrapped names: the name inside.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" item "${item}")
      if(TARGET ${item})
        list(APPEND queue ${item})
      endif()
    endforeach()
  endwhile()
  set(${var} ${seen} PARENT_SCOPE)
endfunction()
