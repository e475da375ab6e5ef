# Fails when a test document waits for a frame with TestCase's own
# waitForRendering instead of the runner's frameWait.waitForRendering
# (tests/support/frame_wait.h): TestCase's counts the render thread's frames
# with a receiver that can be called while it is being destroyed, which
# corrupts the heap of the runner now and then.
#   cmake -DSOURCE_DIR=<source tree> -P frame_wait_only.cmake
file(GLOB_RECURSE documents ${SOURCE_DIR}/tests/*.qml ${SOURCE_DIR}/tests/*.js)
set(report "")
foreach(file ${documents})
  file(STRINGS ${file} lines REGEX "waitForRendering[ \t]*\\(")
  foreach(line ${lines})
    # Comments name it; the runner's own is called through frameWait.
    string(REGEX REPLACE "//.*" "" code "${line}")
    string(REGEX REPLACE "frameWait\\.waitForRendering" "" code "${code}")
    if(NOT code MATCHES "waitForRendering[ \t]*\\(")
      continue()
    endif()
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
    string(STRIP "${line}" line)
    string(APPEND report "\n${rel}: ${line}")
  endforeach()
endforeach()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "documents that wait for a frame with TestCase's own waitForRendering:${report}")
endif()
message(STATUS "every document waits for frames through frameWait")
