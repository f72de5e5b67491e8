# One test a case of a shell suite (tests/support/cases.sh): the suite's functions
# `case_NAME() {`, read from the script when CMake runs, become the tests PREFIX.NAME, each
# running COMMAND with every `{case}` in it replaced by NAME (the scratch folder and the
# case's name, as the suite's usage says). LABELS and PROPERTIES (one value each) go to
# every one of them; the cases named in EXCLUDE are left to the caller.
#   tolvane_script_cases(PREFIX SCRIPT COMMAND word... [EXCLUDE name...] [LABELS label...]
#                        [PROPERTIES name value...])
function(tolvane_script_cases prefix script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "COMMAND;EXCLUDE;LABELS;PROPERTIES")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  file(STRINGS ${script} lines REGEX "^case_[A-Za-z0-9_]+\\(\\) *{")
  if(NOT lines)
    message(FATAL_ERROR "${script} defines no case_NAME function")
  endif()
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^case_([A-Za-z0-9_]+).*" "\\1" name "${line}")
    if(name IN_LIST arg_EXCLUDE)
      continue()
    endif()
    # Each word quoted, so that an empty one keeps its place.
    set(words "")
    foreach(word IN LISTS arg_COMMAND)
      string(REPLACE "{case}" "${name}" word "${word}")
      string(APPEND words " [==[${word}]==]")
    endforeach()
    cmake_language(EVAL CODE "add_test(NAME [==[${prefix}.${name}]==] COMMAND bash [==[${script}]==]${words})")
    if(arg_LABELS)
      set_tests_properties(${prefix}.${name} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    if(arg_PROPERTIES)
      set_tests_properties(${prefix}.${name} PROPERTIES ${arg_PROPERTIES})
    endif()
  endforeach()
endfunction()
