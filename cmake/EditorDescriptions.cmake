# The editors' descriptions the release archive carries, and where in it: the frei0r
# plug-in's (Kdenlive's effect and Shotcut's panel of frei0r.tolvane), for Kdenlive and
# Shotcut on Windows, where the plug-in is the filter they can use. The MLT filter's
# descriptions (mlt/) are left out: they describe a filter the archive does not carry.
#
# Release.cmake includes this file. Run as a script with -DTOLVANE_SOURCE=<source tree>,
# it prints each description and its place in the archive, "<file> -> <place>", one a
# line, relative to the source tree and the archive's folder.

# The description files, with their full paths.
function(tolvane_editor_descriptions source out)
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB_RECURSE files ${source}/frei0r/kdenlive/* ${source}/frei0r/shotcut/*)
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/frei0r/kdenlive/* ${source}/frei0r/shotcut/*)
  endif()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A description's place in the archive's folder: frei0r/editors/ and its path below
# frei0r/ (kdenlive/... or shotcut/...).
function(tolvane_editor_place source description out)
  file(RELATIVE_PATH relative ${source}/frei0r ${description})
  set(${out} frei0r/editors/${relative} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tolvane_editor_descriptions(${TOLVANE_SOURCE} descriptions)
  foreach(description ${descriptions})
    file(RELATIVE_PATH file ${TOLVANE_SOURCE} ${description})
    tolvane_editor_place(${TOLVANE_SOURCE} ${description} place)
    message(NOTICE "${file} -> ${place}")
  endforeach()
endif()
