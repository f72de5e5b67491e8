# Replays every seed of a corpus through a fuzz target; fails on any finding.
file(GLOB seeds ${CORPUS}/*)
if(NOT seeds)
  return()
endif()
# The malloc limit turns a seed that asks for gigabytes into a failure.
execute_process(COMMAND ${FUZZER} -rss_limit_mb=2048 -malloc_limit_mb=1024 ${seeds}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed on its corpus (${result})")
endif()
