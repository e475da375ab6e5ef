# Writes the YouTube emoji picture table of the chat card's emoji library,
# or the same table for C++ (the phone remote's chat), from the shortcode
# list (res/youtube-emoji.json):
#   cmake -DINPUT=<list.json> -DOUTPUT=<YouTubeEmojiImages.js> -P YouTubeEmojiTable.cmake
#   cmake -DINPUT=<list.json> -DOUTPUT_CPP=<youtube_emoji_table.h> -P YouTubeEmojiTable.cmake
#
# The table keeps the list's order. Only an address of the picture server's
# form goes in (https://yt<digit>.ggpht.com/ and one picture identifier of
# 70 to 72 letters, digits, "-" and "_"); a shortcode without one is left
# out, so that the library shows its text form. A shortcode outside the
# library's name pattern, or listed twice, stops the build.
#
# The C++ header defines, in an unnamed namespace, youtubeEmojiPictures():
# a QHash from shortcode to address built anew on each call.
#
# Included from a CMakeLists.txt, it defines
#   korvel_youtube_emoji_table(<list.json> <YouTubeEmojiImages.js>)
#   korvel_youtube_emoji_cpp_table(<list.json> <youtube_emoji_table.h>)
# which add the build step that writes the table.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(KORVEL_YOUTUBE_EMOJI_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
  function(korvel_youtube_emoji_table input output)
    # The QML module copies its files into its build folder while it is
    # configured: the table is written now too (the build step writes it
    # again when the list changes), or that copy fails with an error.
    set(write ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -P ${KORVEL_YOUTUBE_EMOJI_SCRIPT})
    if(NOT EXISTS "${output}")
      execute_process(COMMAND ${write} RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the YouTube emoji table could not be written from ${input}")
      endif()
    endif()
    add_custom_command(OUTPUT "${output}"
      COMMAND ${write}
      DEPENDS "${input}" "${KORVEL_YOUTUBE_EMOJI_SCRIPT}"
      COMMENT "YouTube emoji table from ${input}"
      VERBATIM)
  endfunction()
  function(korvel_youtube_emoji_cpp_table input output)
    add_custom_command(OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT_CPP=${output} -P ${KORVEL_YOUTUBE_EMOJI_SCRIPT}
      DEPENDS "${input}" "${KORVEL_YOUTUBE_EMOJI_SCRIPT}"
      COMMENT "YouTube emoji table for C++ from ${input}"
      VERBATIM)
  endfunction()
  return()
endif()

cmake_minimum_required(VERSION 3.19)

if(NOT INPUT OR (NOT OUTPUT AND NOT OUTPUT_CPP))
  message(FATAL_ERROR "YouTubeEmojiTable.cmake: INPUT and OUTPUT or OUTPUT_CPP are needed")
endif()

file(READ "${INPUT}" json)
string(JSON count ERROR_VARIABLE error LENGTH "${json}" images)
if(error)
  message(FATAL_ERROR "${INPUT}: no \"images\" list: ${error}")
endif()

set(rows "")
set(cppRows "")
set(seen "")
set(kept 0)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON code ERROR_VARIABLE error GET "${json}" images ${i} shortcode)
    if(error)
      message(FATAL_ERROR "${INPUT}: entry ${i} has no shortcode")
    endif()
    if(NOT code MATCHES "^[A-Za-z0-9_-]+$")
      message(FATAL_ERROR "${INPUT}: shortcode \"${code}\" has characters outside A-Z, a-z, 0-9, _ and -")
    endif()
    string(LENGTH "${code}" codeLength)
    if(codeLength LESS 2 OR codeLength GREATER 40)
      message(FATAL_ERROR "${INPUT}: shortcode \"${code}\" is not 2 to 40 characters long")
    endif()
    if(code IN_LIST seen)
      message(FATAL_ERROR "${INPUT}: shortcode \"${code}\" is listed twice")
    endif()
    list(APPEND seen "${code}")
    string(JSON address ERROR_VARIABLE error GET "${json}" images ${i} address)
    if(error)
      set(address "")
    endif()
    if(address MATCHES "^https://yt[0-9]\\.ggpht\\.com/([A-Za-z0-9_-]+)$")
      string(LENGTH "${CMAKE_MATCH_1}" idLength)
      if(idLength GREATER_EQUAL 70 AND idLength LESS_EQUAL 72)
        string(APPEND rows "    \"${code}\": \"${address}\",\n")
        string(APPEND cppRows "    table.insert(QStringLiteral(\"${code}\"), QStringLiteral(\"${address}\"));\n")
        math(EXPR kept "${kept} + 1")
      endif()
    endif()
  endforeach()
endif()

get_filename_component(listName "${INPUT}" NAME)
set(about "${kept} of its ${count} shortcodes have a picture")

# Rewritten only when it changes, so that an unchanged list rebuilds nothing.
function(korvel_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

if(OUTPUT)
  set(text "// Made by the build from ${listName}: ${about}.\n")
  string(APPEND text ".pragma library\n\nvar images = {\n${rows}}\n")
  korvel_write_if_changed("${OUTPUT}" "${text}")
endif()
if(OUTPUT_CPP)
  set(text "// Made by the build from ${listName}: ${about}.\n#pragma once\n\n")
  string(APPEND text "#include <QHash>\n#include <QString>\n\nnamespace {\n\n")
  string(APPEND text "// Shortcode -> picture address, inserted in the list's order.\n")
  string(APPEND text "QHash<QString, QString> youtubeEmojiPictures()\n{\n    QHash<QString, QString> table;\n")
  string(APPEND text "    table.reserve(${count});\n${cppRows}    return table;\n}\n\n} // namespace\n")
  korvel_write_if_changed("${OUTPUT_CPP}" "${text}")
endif()
