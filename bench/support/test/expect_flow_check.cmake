# cmake -DPROGRAM=<probe> -P expect_flow_check.cmake: a run that includes the broken flow exits
# 1 and names it; a run of the sound flow alone exits 0; an unknown argument exits 1.
function(expect status pattern)
  execute_process(COMMAND ${PROGRAM} --benchmark_min_time=0.01 ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${status}")
    message(FATAL_ERROR "${ARGN}: exit status ${rc}, expected ${status}\n${out}${err}")
  endif()
  if(pattern AND NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "${ARGN}: stderr does not say '${pattern}'\n${err}")
  endif()
endfunction()

expect(0 "" --benchmark_filter=BM_Sound)
expect(1 "benchmark BM_Broken failed: the flow never finished" --benchmark_filter=BM_Broken)
expect(1 "benchmark BM_Broken failed" --benchmark_filter=.)
expect(1 "" --benchmark_filter=BM_Sound --no-such-flag)
