# The release of the module: the version resource of Tolvane.auf and the archive
# Tolvane-<version>.zip that users unpack, built with
#   cmake --build build/win32 --target dist
# The version is the project's own, from project(Tolvane VERSION ...) in the top-level
# CMakeLists.txt; nothing else names it.
#
# Run as a script (cmake -P) this file stages and packs the archive; the dist target
# does that.

include(${CMAKE_CURRENT_LIST_DIR}/EditorDescriptions.cmake)

if(CMAKE_SCRIPT_MODE_FILE)
  # Inputs: TOLVANE_MODULE, TOLVANE_TOOL (tolvane.exe), TOLVANE_STRIP, TOLVANE_SOURCE, TOLVANE_VERSION,
  # TOLVANE_ARCHIVE, TOLVANE_FREI0R_DLL (the 64-bit frei0r plug-in), TOLVANE_STRIP64,
  # TOLVANE_EDITORS (the editors' description files, ;-separated).
  set(name Tolvane-${TOLVANE_VERSION})
  get_filename_component(out ${TOLVANE_ARCHIVE} DIRECTORY)
  set(stage ${out}/dist-stage)
  set(folder ${stage}/${name})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${folder})

  # The module as tested, less the debug sections the runtime's objects bring along.
  execute_process(COMMAND ${TOLVANE_STRIP} --strip-debug -o ${folder}/Tolvane.auf
    ${TOLVANE_MODULE} RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "${TOLVANE_STRIP} could not copy ${TOLVANE_MODULE}")
  endif()
  # The command line beside it, which loads the Tolvane.auf in its own folder.
  execute_process(COMMAND ${TOLVANE_STRIP} --strip-debug -o ${folder}/tolvane.exe
    ${TOLVANE_TOOL} RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "${TOLVANE_STRIP} could not copy ${TOLVANE_TOOL}")
  endif()
  # Texts for Windows users: CR LF line ends; the readme in UTF-8 with a byte-order mark,
  # which Notepad on every Windows reads as UTF-8 whatever the system's code page.
  foreach(text README LICENSE)
    file(READ ${TOLVANE_SOURCE}/dist/${text}.txt content)
    string(REPLACE "@VERSION@" "${TOLVANE_VERSION}" content "${content}")
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    if(text STREQUAL README)
      string(ASCII 239 187 191 bom)
      string(PREPEND content "${bom}")
    endif()
    file(WRITE ${stage}/${text}.utf8 "${content}")
  endforeach()
  file(COPY_FILE ${stage}/README.utf8 ${folder}/readme.txt)
  file(COPY_FILE ${stage}/LICENSE.utf8 ${folder}/LICENSE.txt)
  # The sample is kept exactly as the module writes such a file (CR LF already).
  file(COPY_FILE ${TOLVANE_SOURCE}/dist/sample_Qrnsequence.csv
    ${folder}/sample_Qrnsequence.csv)

  # The frei0r plug-in for 64-bit Windows editors (Kdenlive, Shotcut, ffmpeg), and the
  # editors' descriptions of it.
  if(NOT EXISTS "${TOLVANE_FREI0R_DLL}")
    message(FATAL_ERROR "no 64-bit frei0r plug-in at ${TOLVANE_FREI0R_DLL}: build the win64 "
      "preset first (make dist does)")
  endif()
  file(MAKE_DIRECTORY ${folder}/frei0r)
  execute_process(COMMAND ${TOLVANE_STRIP64} --strip-debug -o ${folder}/frei0r/tolvane.dll
    ${TOLVANE_FREI0R_DLL} RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "${TOLVANE_STRIP64} could not copy ${TOLVANE_FREI0R_DLL}")
  endif()
  set(packed_files ${name}/Tolvane.auf ${name}/tolvane.exe ${name}/readme.txt ${name}/LICENSE.txt
    ${name}/sample_Qrnsequence.csv ${name}/frei0r/tolvane.dll)
  # Each description under frei0r/editors/, by the editor's folder name and what follows.
  foreach(description ${TOLVANE_EDITORS})
    tolvane_editor_place(${TOLVANE_SOURCE} ${description} place)
    get_filename_component(to ${folder}/${place} DIRECTORY)
    file(MAKE_DIRECTORY ${to})
    file(COPY_FILE ${description} ${folder}/${place})
    list(APPEND packed_files ${name}/${place})
  endforeach()

  file(REMOVE ${TOLVANE_ARCHIVE})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${TOLVANE_ARCHIVE} --format=zip
            "--mtime=2026-01-01 00:00:00 UTC" -- ${packed_files}
    WORKING_DIRECTORY ${stage}
    RESULT_VARIABLE packed)
  if(NOT packed EQUAL 0)
    message(FATAL_ERROR "could not write ${TOLVANE_ARCHIVE}")
  endif()
  file(REMOVE_RECURSE ${stage})
  return()
endif()

if(NOT WIN32)
  return()
endif()

# Product name, file version and description, shown in the file's properties.
enable_language(RC)
set(TOLVANE_VERSION_RC ${CMAKE_BINARY_DIR}/generated/Tolvane.rc)
configure_file(${CMAKE_SOURCE_DIR}/plugin/Tolvane.rc.in ${TOLVANE_VERSION_RC} @ONLY)
target_sources(Tolvane PRIVATE ${TOLVANE_VERSION_RC})
# The Windows tests read the resource back and compare it with the same version.
if(TARGET tolvane_win32_tests)
  target_compile_definitions(tolvane_win32_tests PRIVATE
    TOLVANE_VERSION="${Tolvane_VERSION}"
    TOLVANE_VERSION_MAJOR=${Tolvane_VERSION_MAJOR}
    TOLVANE_VERSION_MINOR=${Tolvane_VERSION_MINOR}
    TOLVANE_VERSION_PATCH=${Tolvane_VERSION_PATCH})
endif()

set(TOLVANE_ARCHIVE ${CMAKE_BINARY_DIR}/Tolvane-${Tolvane_VERSION}.zip)
# The 64-bit frei0r plug-in comes from the win64 preset's build.
set(TOLVANE_FREI0R_WIN64 ${CMAKE_SOURCE_DIR}/build/win64/frei0r/plugins/tolvane.dll CACHE FILEPATH
    "The 64-bit Windows frei0r plug-in the release carries")
find_program(TOLVANE_STRIP64 x86_64-w64-mingw32-strip REQUIRED)
# The frei0r plug-in's descriptions for the editors (EditorDescriptions.cmake).
tolvane_editor_descriptions(${CMAKE_SOURCE_DIR} TOLVANE_EDITORS)
add_custom_command(OUTPUT ${TOLVANE_ARCHIVE}
  COMMAND ${CMAKE_COMMAND}
          -DTOLVANE_MODULE=$<TARGET_FILE:Tolvane>
          -DTOLVANE_TOOL=$<TARGET_FILE:tolvane>
          -DTOLVANE_STRIP=${CMAKE_STRIP}
          -DTOLVANE_SOURCE=${CMAKE_SOURCE_DIR}
          -DTOLVANE_VERSION=${Tolvane_VERSION}
          -DTOLVANE_ARCHIVE=${TOLVANE_ARCHIVE}
          -DTOLVANE_FREI0R_DLL=${TOLVANE_FREI0R_WIN64}
          -DTOLVANE_STRIP64=${TOLVANE_STRIP64}
          "-DTOLVANE_EDITORS=${TOLVANE_EDITORS}"
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS Tolvane $<TARGET_FILE:Tolvane> tolvane $<TARGET_FILE:tolvane> ${CMAKE_CURRENT_LIST_FILE} ${TOLVANE_EDITORS}
          ${TOLVANE_FREI0R_WIN64}
          ${CMAKE_SOURCE_DIR}/dist/README.txt ${CMAKE_SOURCE_DIR}/dist/LICENSE.txt
          ${CMAKE_SOURCE_DIR}/dist/sample_Qrnsequence.csv
  COMMENT "Packing Tolvane-${Tolvane_VERSION}.zip"
  VERBATIM)
add_custom_target(dist DEPENDS ${TOLVANE_ARCHIVE})

# The archive as a user unpacks it, tolvane.exe run from it under Wine.
if(TOLVANE_TESTS)
  set(args ${CMAKE_BINARY_DIR}/generated/release-pack-args.txt)
  file(GENERATE OUTPUT ${args} CONTENT "-DTOLVANE_MODULE=$<TARGET_FILE:Tolvane>
-DTOLVANE_TOOL=$<TARGET_FILE:tolvane>
-DTOLVANE_STRIP=${CMAKE_STRIP}
-DTOLVANE_SOURCE=${CMAKE_SOURCE_DIR}
-DTOLVANE_FREI0R_DLL=${TOLVANE_FREI0R_WIN64}
-DTOLVANE_STRIP64=${TOLVANE_STRIP64}
-DTOLVANE_EDITORS=${TOLVANE_EDITORS}
")
  tolvane_script_cases(tolvane_win32_release ${CMAKE_SOURCE_DIR}/tests/win32/release_test.sh
    COMMAND "${CMAKE_CROSSCOMPILING_EMULATOR}" ${CMAKE_COMMAND} ${CMAKE_OBJDUMP} ${args} ${TOLVANE_NATIVE_TOOL}
            ${CMAKE_BINARY_DIR}/release-test/{case} {case}
    LABELS win32 cli PROPERTIES SKIP_RETURN_CODE 77)
endif()

# The picture of the settings window for the README.
if(EXISTS ${CMAKE_SOURCE_DIR}/shots/CMakeLists.txt)
  add_subdirectory(shots)
endif()
