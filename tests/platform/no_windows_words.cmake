# Fails when a text of the program outside the Windows layer names a part of
# Windows itself: the documents' and the native side's texts take such words
# from the platform layer's table (platform/platform_texts.h), so that the
# Linux build never shows them.
#   cmake -DSOURCE_DIR=<source tree> -P no_windows_words.cmake
set(words "Windows|WGC|Credential Manager|Raw Input|Explorer")
file(GLOB documents ${SOURCE_DIR}/qml/*.qml ${SOURCE_DIR}/qml/*.js)
set(native)
foreach(room app capture inputs facecam gallery studio cover accounts live link deck games pad3d)
  file(GLOB_RECURSE room_files ${SOURCE_DIR}/${room}/*.cpp ${SOURCE_DIR}/${room}/*.h)
  list(APPEND native ${room_files})
endforeach()
set(report "")
foreach(file ${documents} ${native})
  file(STRINGS ${file} lines REGEX "\"[^\"]*(${words})[^\"]*\"")
  foreach(line ${lines})
    # Comments, environment variables and source labels (named where they
    # are made, matched where they are handed over) are no texts of ours.
    if(line MATCHES "^[ \t]*//" OR line MATCHES "KORVEL_[A-Z_]*WGC" OR line MATCHES "indexOf\\("
       OR line MATCHES "// a source label")
      continue()
    endif()
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
    string(STRIP "${line}" line)
    string(APPEND report "\n${rel}: ${line}")
  endforeach()
endforeach()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "texts that name Windows' parts themselves:${report}")
endif()
message(STATUS "no text names Windows' parts outside the platform layer")
