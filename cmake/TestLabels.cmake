# CTest labels by part: module, host, cli, frei0r, mlt, track, win32 (a test may carry
# several), so that `ctest -L mlt` runs one part. Tests that gtest_discover_tests finds
# take theirs through its PROPERTIES LABELS; tolvane_label_tests gives the tests that
# add_test made in the current folder so far the labels named, each test keeping those
# it has.
function(tolvane_label_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set_tests_properties(${test} PROPERTIES LABELS "${ARGN}")
    endif()
  endforeach()
endfunction()

# The same for the tests gtest_discover_tests finds in `target`, for more than one label
# (its PROPERTIES pass a list on as separate words): a script CTest reads after the
# discovered tests gives each of them the labels.
function(tolvane_label_discovered_tests target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  string(JOIN ";" labels ${ARGN})
  file(WRITE ${script} "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
