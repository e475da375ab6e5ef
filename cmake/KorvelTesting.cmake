# Test helpers shared by every tests/ folder.
if(KORVEL_PLATFORM_ONLY AND CMAKE_CROSSCOMPILING)
  # Cross build: GoogleTest from Debian's source tree, built with the cross compiler.
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(KORVEL_GTEST_LIBS gtest gmock gtest_main)
else()
  find_package(GTest REQUIRED)
  # tests/support: the log capture, waits and URL catcher of the test programs.
  set(KORVEL_GTEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main korvel_test_support)
endif()
include(GoogleTest)

# Every test runs through scripts/in-desktop.sh (before Wine in the cross
# build): in a parallel run of scripts/test-desktops.sh it points each test at
# the private desktop ctest gave it, or at none.
set(KORVEL_TEST_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/in-desktop.sh)

# How much of a processor each test keeps busy, in hundredths of one
# (tests/processor-shares.txt, measured: see scripts/processor-shares.py).
# Every native test asks for that many slots of the resource "cpu"; the
# test command gives that resource as many slots as it wants tests packed on
# the processors (scripts/test-desktops.sh: all but unlimited, unless told),
# so that on a small machine tests that mostly wait run side by side while
# those that compute keep a processor each. A test not in the table counts
# as one whole processor.
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/processor-shares.txt _korvel_share_lines REGEX "^[^#]")
foreach(_line IN LISTS _korvel_share_lines)
  if(_line MATCHES "^([^ ]+) +([0-9]+)$")
    set_property(GLOBAL PROPERTY KORVEL_PROCESSOR_SHARE_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tests/processor-shares.txt)

# korvel_processor_share(<test or program> <variable>): its share; a name
# "<program>/<case>" without an entry of its own takes its program's.
function(korvel_processor_share name out)
  get_property(share GLOBAL PROPERTY KORVEL_PROCESSOR_SHARE_${name})
  if(NOT share AND name MATCHES "^([^/]+)/")
    get_property(share GLOBAL PROPERTY KORVEL_PROCESSOR_SHARE_${CMAKE_MATCH_1})
  endif()
  if(NOT share)
    set(share 100)
  endif()
  set(${out} ${share} PARENT_SCOPE)
endfunction()

# korvel_whole_processors(<share variable> <whole variable> <processors>): a test that needs
# several processors at once (it encodes, draws and measures in real time)
# asks for them whole, however little it uses on average: packed beside others
# its pictures and sound come late. Two at most, the fewest a packed run has.
# It also asks for one slot of the resource "whole", of which a packed run
# has one for each two processors (scripts/test.sh): packed beside lighter
# tests, two such tests never share two processors. <whole variable> is set
# to that requirement (",whole:1") or to nothing.
function(korvel_whole_processors share_var whole_var processors)
  set(${whole_var} "" PARENT_SCOPE)
  if(NOT processors OR processors LESS 2)
    return()
  endif()
  set(${whole_var} ",whole:1" PARENT_SCOPE)
  math(EXPR whole "100 * ${processors}")
  if(whole GREATER 200)
    set(whole 200)
  endif()
  if(${share_var} LESS whole)
    set(${share_var} ${whole} PARENT_SCOPE)
  endif()
endfunction()

# The tests added with add_test in a folder ask for their share once the
# folder is read (see korvel_share_processors); gtest programs' own tests
# are found at build time and ask for it in korvel_gtest.
function(_korvel_apply_processor_shares)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RESOURCE_GROUPS groups)
    if(groups MATCHES "cpu:")
      continue()
    endif()
    korvel_processor_share(${test} share)
    get_test_property(${test} PROCESSORS processors)
    korvel_whole_processors(share whole "${processors}")
    if(NOT groups)
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "cpu:${share}${whole}")
    elseif(groups STREQUAL "desktops:1")
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "desktops:1,cpu:${share}${whole}")
    endif()
  endforeach()
endfunction()
function(korvel_share_processors)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_property(deferred DIRECTORY PROPERTY KORVEL_SHARES_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY KORVEL_SHARES_DEFERRED TRUE)
    cmake_language(DEFER CALL _korvel_apply_processor_shares)
  endif()
endfunction()

# korvel_test_launcher(<target>): run that test program through the launcher.
function(korvel_test_launcher target)
  korvel_share_processors()
  if(CMAKE_CROSSCOMPILING)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${KORVEL_TEST_LAUNCHER}
      ${CMAKE_CROSSCOMPILING_EMULATOR})
  else()
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${KORVEL_TEST_LAUNCHER})
  endif()
endfunction()

# korvel_test_desktop(<test>...): those ctest entries need a desktop of their
# own (an X display with a window manager and tray host, a sound server, a
# session bus) for their whole run.
function(korvel_test_desktop)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS "desktops:1")
  korvel_share_processors()
endfunction()

# korvel_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [TEST_PREFIX p]
#              [PROCESSORS n] [COST c] [ALONE] [LOCK name] [DESKTOP] [NO_BUILD_TARGET]
#              [WAITING test...] [SHARDS n]): one GoogleTest executable,
# one ctest entry per test case natively, one ctest entry for the whole
# executable when cross-built (it then runs under Wine), or with SHARDS that
# many, each running its share of the test cases (GoogleTest's sharding), so
# that a long program's cases run side by side in desktops of their own. DESKTOP: its tests need
# a desktop each (see korvel_test_desktop). PROCESSORS: each of its tests counts
# as that many of the parallel jobs (tests that encode video with several
# threads). COST: a first guess of each test's seconds, so that a parallel run
# starts them before the rest (ctest keeps the real times from then on). ALONE:
# each of its tests runs with no other test beside it, however many jobs the
# run has. LOCK: no two tests holding the same lock run at once (tests that
# share a file). WAITING: those of its tests (their names without the prefix)
# that spend their time waiting, for a time-out reached on purpose or for
# connections made and closed again and again, with little to compute and
# nothing timed against the clock: they count as one job, not as its
# PROCESSORS, and ask for the program's share of a processor, not for its
# processors whole, so that on a small machine they neither keep its
# processors idle nor wait for them (they are found apart from the others,
# with properties of their own: ctest would add a resource group set again
# to the ones a test has). With NO_BUILD_TARGET the executable <name> exists
# already.
function(korvel_gtest name)
  cmake_parse_arguments(ARG "ALONE;DESKTOP;NO_BUILD_TARGET" "TIMEOUT;TEST_PREFIX;PROCESSORS;COST;LOCK;SHARDS"
    "SOURCES;LIBS;LABELS;WAITING" ${ARGN})
  if(NOT ARG_NO_BUILD_TARGET)
    if(NOT ARG_SOURCES)
      return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${KORVEL_GTEST_LIBS})
  endif()
  korvel_test_launcher(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Test discovery writes the properties out as one flat list, so a test has one
  # label.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "korvel_gtest(${name}): one label only, not ${ARG_LABELS}")
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS ${ARG_LABELS})
  endif()
  # waiting_props: the WAITING tests' properties (the rest's but for their
  # resource groups and processors).
  set(waiting_props ${props})
  if(NOT CMAKE_CROSSCOMPILING)
    korvel_processor_share(${name} share)
    set(waiting_share ${share})
    korvel_whole_processors(share whole "${ARG_PROCESSORS}")
    set(desktop)
    if(ARG_DESKTOP)
      set(desktop "desktops:1,")
    endif()
    list(APPEND props RESOURCE_GROUPS "${desktop}cpu:${share}${whole}")
    list(APPEND waiting_props RESOURCE_GROUPS "${desktop}cpu:${waiting_share}")
  elseif(ARG_DESKTOP)
    list(APPEND props RESOURCE_GROUPS "desktops:1")
  endif()
  if(ARG_PROCESSORS)
    list(APPEND props PROCESSORS ${ARG_PROCESSORS})
  endif()
  set(more_props)
  if(ARG_COST)
    list(APPEND more_props COST ${ARG_COST})
  endif()
  if(ARG_ALONE)
    list(APPEND more_props RUN_SERIAL TRUE)
  endif()
  if(ARG_LOCK)
    list(APPEND more_props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  list(APPEND props ${more_props})
  list(APPEND waiting_props ${more_props})
  if(CMAKE_CROSSCOMPILING)
    set(entries ${ARG_TEST_PREFIX}${name})
    if(ARG_SHARDS GREATER 1)
      set(entries)
      math(EXPR last "${ARG_SHARDS} - 1")
      foreach(index RANGE ${last})
        math(EXPR shown "${index} + 1")
        set(entry ${ARG_TEST_PREFIX}${name}/${shown}of${ARG_SHARDS})
        add_test(NAME ${entry} COMMAND ${name})
        set_tests_properties(${entry} PROPERTIES
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
        list(APPEND entries ${entry})
      endforeach()
    else()
      add_test(NAME ${entries} COMMAND ${name})
    endif()
    set_tests_properties(${entries} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS};windows")
    if(ARG_DESKTOP)
      korvel_test_desktop(${entries})
    endif()
  else()
    set(filter)
    if(ARG_WAITING)
      list(JOIN ARG_WAITING ":" waiting)
      set(filter TEST_FILTER "-${waiting}")
    endif()
    # Found first: "<name>[1]_tests.cmake", which the scripts below read.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}" ${filter} PROPERTIES ${props})
    if(ARG_PROCESSORS GREATER_EQUAL 2)
      # A packed run (scripts/test.sh, KORVEL_TESTS_WHOLE_FIRST set) starts
      # the tests that ask for two processors before the rest: on two
      # processors no two of them fit side by side, and started in ctest's
      # own order most of them came last, one at a time, the processors idle
      # for a third of that time. A cost above any test's time puts them
      # first (ctest starts the costliest test that fits); the lighter tests
      # fill what they leave. Other runs keep ctest's order.
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_whole_first.cmake)
      set(found "${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake")
      set(script [==[
if("$ENV{KORVEL_TESTS_WHOLE_FIRST}" AND EXISTS [=[@found@]=])
  file(READ [=[@found@]=] discovered)
  string(REGEX MATCHALL "add_test\\(\\[=\\[[^]]*\\]=\\]" added "${discovered}")
  foreach(entry IN LISTS added)
    string(REGEX REPLACE "^add_test\\(\\[=\\[(.*)\\]=\\]$" "\\1" test "${entry}")
    set_tests_properties("${test}" PROPERTIES COST 100000)
  endforeach()
endif()
]==])
      string(REPLACE "@found@" "${found}" script "${script}")
      file(WRITE ${file} "${script}")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    endif()
    if(ARG_WAITING)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}" TEST_FILTER "${waiting}"
        PROPERTIES ${waiting_props})
      # Read by ctest after the discovered tests (the include files are read
      # in the order they were added). A name that discovery did not find is
      # an error of the run, not a test quietly left out.
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_waiting.cmake)
      set(found "${CMAKE_CURRENT_BINARY_DIR}/${name}[2]_tests.cmake")
      set(script "if(EXISTS [==[${found}]==])\n  file(READ [==[${found}]==] discovered)\n")
      foreach(test IN LISTS ARG_WAITING)
        set(full "${ARG_TEST_PREFIX}${test}")
        string(APPEND script "  string(FIND \"\${discovered}\" [==[add_test([=[${full}]=]]==] at)\n"
          "  if(at LESS 0)\n    message(SEND_ERROR [==[${name}: no test ${full} to run as waiting]==])\n  endif()\n")
      endforeach()
      string(APPEND script "endif()\n")
      file(WRITE ${file} "${script}")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    endif()
  endif()
endfunction()

# Sources of a test folder: every test_*.cpp in it.
macro(korvel_test_sources var)
  file(GLOB ${var} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
endmacro()

# korvel_tree_path(<variable> <path>): the path as the test programs are
# compiled with it: "@build/<rest>" for a path in the build tree (a
# $<TARGET_FILE:...> included), "@source/<rest>" for one in the source tree,
# any other unchanged; tests/support/tree_paths.h turns it back into the path
# in the running program's own build. The compile lines then name no folder
# of the clone, and a clone in another folder takes the test programs'
# objects from the compiler cache. The cross build keeps its paths as they
# are (its programs run under Wine, where the program's own file names a
# drive).
function(korvel_tree_path out path)
  set(result "${path}")
  if(NOT CMAKE_CROSSCOMPILING)
    string(GENEX_STRIP "${path}" plain)
    if(NOT plain STREQUAL path)
      if(NOT path MATCHES "^\\$<TARGET_FILE:[^>]+>$")
        message(FATAL_ERROR "korvel_tree_path: a generator expression other than one $<TARGET_FILE:...>: ${path}")
      endif()
      set(result "@build/$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>")
    else()
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE in_source)
      if(in_build)
        file(RELATIVE_PATH rest "${CMAKE_BINARY_DIR}" "${path}")
        set(result "@build/${rest}")
      elseif(in_source)
        file(RELATIVE_PATH rest "${CMAKE_SOURCE_DIR}" "${path}")
        set(result "@source/${rest}")
      endif()
      string(REGEX REPLACE "/$" "" result "${result}")
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# korvel_test_definitions(<target> <PRIVATE|PUBLIC|INTERFACE> <definition>...):
# target_compile_definitions, with every path in a definition NAME="<path>"
# given as korvel_tree_path makes it (see there). The programs read such a
# definition through korveltest::treePath() or qTreePath().
function(korvel_test_definitions target scope)
  set(definitions)
  foreach(definition IN LISTS ARGN)
    if(definition MATCHES "^([A-Za-z_][A-Za-z_0-9]*)=\"(.*)\"$")
      set(name "${CMAKE_MATCH_1}")
      korvel_tree_path(value "${CMAKE_MATCH_2}")
      set(definition "${name}=\"${value}\"")
    endif()
    list(APPEND definitions "${definition}")
  endforeach()
  target_compile_definitions(${target} ${scope} ${definitions})
  # The paths' resolver is a header of tests/support.
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/tests/support)
endfunction()
