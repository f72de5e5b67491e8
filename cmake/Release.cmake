# The release of the module: the version resource of Tolvane.auf and the archive
# Tolvane-<version>.zip that users unpack, built with
#   cmake --build build/win32 --target dist
# The version is the project's own, from project(Tolvane VERSION ...) in the top-level
# CMakeLists.txt; nothing else names it.
#
# Run as a script (cmake -P) this file stages and packs the archive; the dist target
# does that.

if(CMAKE_SCRIPT_MODE_FILE)
  # Inputs: TOLVANE_MODULE, TOLVANE_STRIP, TOLVANE_SOURCE, TOLVANE_VERSION,
  # TOLVANE_ARCHIVE.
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
  # Texts for Windows users: CR LF line ends, and the readme in code page 932 like
  # every text of the module.
  foreach(text README LICENSE)
    file(READ ${TOLVANE_SOURCE}/dist/${text}.txt content)
    string(REPLACE "@VERSION@" "${TOLVANE_VERSION}" content "${content}")
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${stage}/${text}.utf8 "${content}")
  endforeach()
  execute_process(COMMAND iconv -f UTF-8 -t CP932
    INPUT_FILE ${stage}/README.utf8 OUTPUT_FILE ${folder}/readme.txt
    RESULT_VARIABLE converted)
  if(NOT converted EQUAL 0)
    message(FATAL_ERROR "iconv could not convert dist/README.txt to code page 932")
  endif()
  file(COPY_FILE ${stage}/LICENSE.utf8 ${folder}/LICENSE.txt)
  # The sample is kept exactly as the module writes such a file (CR LF already).
  file(COPY_FILE ${TOLVANE_SOURCE}/dist/sample_Qrnsequence.csv
    ${folder}/sample_Qrnsequence.csv)

  file(REMOVE ${TOLVANE_ARCHIVE})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${TOLVANE_ARCHIVE} --format=zip
            "--mtime=2026-01-01 00:00:00 UTC" --
            ${name}/Tolvane.auf ${name}/readme.txt ${name}/LICENSE.txt
            ${name}/sample_Qrnsequence.csv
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
add_custom_command(OUTPUT ${TOLVANE_ARCHIVE}
  COMMAND ${CMAKE_COMMAND}
          -DTOLVANE_MODULE=$<TARGET_FILE:Tolvane>
          -DTOLVANE_STRIP=${CMAKE_STRIP}
          -DTOLVANE_SOURCE=${CMAKE_SOURCE_DIR}
          -DTOLVANE_VERSION=${Tolvane_VERSION}
          -DTOLVANE_ARCHIVE=${TOLVANE_ARCHIVE}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS Tolvane $<TARGET_FILE:Tolvane> ${CMAKE_CURRENT_LIST_FILE}
          ${CMAKE_SOURCE_DIR}/dist/README.txt ${CMAKE_SOURCE_DIR}/dist/LICENSE.txt
          ${CMAKE_SOURCE_DIR}/dist/sample_Qrnsequence.csv
  COMMENT "Packing Tolvane-${Tolvane_VERSION}.zip"
  VERBATIM)
add_custom_target(dist DEPENDS ${TOLVANE_ARCHIVE})

# The picture of the settings window for the README.
if(EXISTS ${CMAKE_SOURCE_DIR}/shots/CMakeLists.txt)
  add_subdirectory(shots)
endif()
