# lvtool led on the demo instruments: set levels, switches and names, and read them back; a
# bad level is a usage error.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=demo
          ${LVTOOL} led --levels 1,2,127 --switch 0x0005 --names Red,Greenish --json
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lvtool led failed (${rc}): ${out} ${err}")
endif()
string(JSON l0 GET "${out}" levels 0)
string(JSON l2 GET "${out}" levels 2)
string(JSON sw GET "${out}" switch)
string(JSON n0 GET "${out}" names 0)
string(JSON n1 GET "${out}" names 1)
if(NOT l0 EQUAL 1 OR NOT l2 EQUAL 127 OR NOT sw EQUAL 5 OR NOT n0 STREQUAL "Red"
   OR NOT n1 STREQUAL "Green")
  message(FATAL_ERROR "unexpected LED state: ${out}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=demo ${LVTOOL} led --levels 128
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "a level of 128 gave exit status ${rc}, not 2")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=4 ${LVTOOL} led
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "no LED source gave exit status ${rc}, not 1")
endif()
