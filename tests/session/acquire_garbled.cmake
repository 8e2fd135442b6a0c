# lvtool acquire with a head that garbles some replies: the refused replies are reported, the
# rows without a measurement are left out, and the run fails, so a script does not take the
# record for a clean one.
foreach(seed 3 7)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=29,4:noise=0:garble=0.05:seed=${seed},4:noise=0
            ${LVTOOL} acquire --frames 100 --record ${WORK}/DIR --json
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "seed ${seed}: lvtool acquire exited ${rc}, expected 1: ${out} ${err}")
  endif()
  if(NOT err MATCHES "instrument 1 sent a reply that cannot be true")
    message(FATAL_ERROR "seed ${seed}: the refused replies were not reported: ${err}")
  endif()
  string(JSON rejected GET "${out}" rejectedFrames)
  string(JSON dropped GET "${out}" droppedRows)
  if(rejected LESS 1 OR dropped LESS 1)
    message(FATAL_ERROR "seed ${seed}: ${rejected} frames refused, ${dropped} rows left out: ${out}")
  endif()
  # The row count leads the record file: every tick either recorded a row or left one out.
  file(READ ${WORK}/DIR/log00001.lvlog head LIMIT 1 HEX)
  math(EXPR rows "0x${head}")
  math(EXPR ticks "${rows} + ${dropped}")
  if(NOT ticks EQUAL 100)
    message(FATAL_ERROR "seed ${seed}: ${rows} rows and ${dropped} left out of 100 ticks")
  endif()
endforeach()
