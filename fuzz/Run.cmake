# Fuzzes for a bounded time from a scratch copy of the corpus, so the committed
# corpus never changes; fails on any finding.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
if(EXISTS ${CORPUS})
  file(GLOB seeds ${CORPUS}/*)
  file(COPY ${seeds} DESTINATION ${SCRATCH})
endif()
set(dictionary)
if(EXISTS ${DICTIONARY})
  set(dictionary -dict=${DICTIONARY})
endif()
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -rss_limit_mb=2048
  -malloc_limit_mb=1024 ${dictionary} -artifact_prefix=${ARTIFACTS} ${SCRATCH}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (${result}); see ${ARTIFACTS}")
endif()
