# lvtool acquire on the demo instruments: a record file of 20 rows, a document and a CSV, then
# lvtool info on the results when that command is there.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=demo
          ${LVTOOL} acquire --frames 20 --record ${WORK}/DIR --save ${WORK}/doc.lvtdata
          --csv ${WORK}/out.csv --json
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lvtool acquire failed (${rc}): ${out} ${err}")
endif()
string(JSON ticks GET "${out}" ticks)
if(NOT ticks EQUAL 20)
  message(FATAL_ERROR "expected 20 ticks: ${out}")
endif()

set(record ${WORK}/DIR/log00001.lvlog)
foreach(f ${record} ${WORK}/doc.lvtdata ${WORK}/out.csv)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "missing ${f}")
  endif()
endforeach()
# The row count leads the record file.
file(READ ${record} head LIMIT 4 HEX)
if(NOT head STREQUAL "14000000")
  message(FATAL_ERROR "record file does not hold 20 rows: ${head}")
endif()
# The demo has an LED source at 0 and a head at 1, both recorded (511 points each).
file(SIZE ${record} size)
if(NOT size EQUAL 90166)
  message(FATAL_ERROR "record file size ${size}, expected 90166")
endif()
file(SIZE ${WORK}/doc.lvtdata docsize)
if(NOT docsize EQUAL 32846)
  message(FATAL_ERROR "document size ${docsize}, expected 32846")
endif()

# --device makes a head current with its own exposure as the default: each head here holds
# another one.
foreach(device 0 1)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "KORVEX_SIM=4:exposure=30000,4:exposure=50000"
            ${LVTOOL} acquire --device ${device} --json
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lvtool acquire --device ${device} failed (${rc}): ${out} ${err}")
  endif()
  string(JSON exposure GET "${out}" exposure)
  math(EXPR expected "30000 + 20000 * ${device}")
  if(NOT exposure EQUAL expected)
    message(FATAL_ERROR "device ${device} acquired at ${exposure} us, not its own ${expected}")
  endif()
endforeach()

execute_process(COMMAND ${LVTOOL} --help OUTPUT_VARIABLE usage ERROR_QUIET)
string(REGEX MATCH "\n +info " has_info "${usage}")
if(has_info)
  execute_process(COMMAND ${LVTOOL} info ${record} --json RESULT_VARIABLE rc OUTPUT_VARIABLE info)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lvtool info on the record file failed")
  endif()
  string(JSON rows GET "${info}" rows)
  string(JSON channels GET "${info}" channels)
  if(NOT rows EQUAL 20 OR NOT channels EQUAL 2)
    message(FATAL_ERROR "lvtool info read ${rows} rows, ${channels} channels: ${info}")
  endif()
  execute_process(COMMAND ${LVTOOL} info ${WORK}/doc.lvtdata --json RESULT_VARIABLE rc
                  OUTPUT_VARIABLE info)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lvtool info on the document failed")
  endif()
  string(JSON count GET "${info}" deviceCount)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "document holds ${count} records: ${info}")
  endif()
else()
  message(STATUS "lvtool info is not there yet; checked the files' bytes only")
endif()

# Loading a document runs the initial update, which checks the sensitivity box whenever the dark
# is subtracted; the command line's own choice must still hold.
foreach(case "--subtract-dark;OFF" "--subtract-dark;--sensitivity;ON")
  list(POP_BACK case want)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=demo
            ${LVTOOL} acquire --load ${WORK}/doc.lvtdata ${case} --json
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lvtool acquire --load ${case} failed (${rc}): ${err}")
  endif()
  string(JSON got GET "${out}" sensitivity)
  string(JSON dark GET "${out}" subtractDark)
  if(NOT got STREQUAL want OR NOT dark STREQUAL "ON")
    message(FATAL_ERROR "acquire --load ${case}: sensitivity ${got}, subtract dark ${dark}: ${out}")
  endif()
endforeach()
