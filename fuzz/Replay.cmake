# Replays every seed of a corpus through a fuzz target; fails on any finding.
file(GLOB seeds ${CORPUS}/*)
if(NOT seeds)
  return()
endif()
execute_process(COMMAND ${FUZZER} ${seeds} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed on its corpus (${result})")
endif()
