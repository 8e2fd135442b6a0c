# Runs `lvtool devices` and `lvtool devices --json` on virtual instruments and checks what a
# user would read. Invoked by ctest with -DLVTOOL=<path>.

function(run_lvtool sim out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=${sim} ${LVTOOL} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lvtool ${ARGN} with KORVEX_SIM=${sim} exited ${rc}: ${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect_match text regex)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "expected /${regex}/ in:\n${text}")
  endif()
endfunction()

function(expect_json json key index expected)
  string(JSON value GET "${json}" ${index} ${key})
  if(NOT value STREQUAL "${expected}")
    message(FATAL_ERROR "device ${index}: ${key} is '${value}', expected '${expected}'\n${json}")
  endif()
endfunction()

# The demo set: an LED source, then a head with its model name and serial.
run_lvtool(demo table devices)
expect_match("${table}" "\n0 +29 +KVX-LED +1\\.1 +sim:0:kind29\n")
expect_match("${table}" "\n1 +4 +C12880MA +KVX-HEAD +1\\.1 +14J00004 +sim:1:kind4\n")

run_lvtool(demo json devices --json)
string(JSON count LENGTH "${json}")
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected 2 devices, got ${count}:\n${json}")
endif()
expect_json("${json}" index 0 0)
expect_json("${json}" kind 0 29)
expect_json("${json}" model 0 "")
expect_json("${json}" name 0 KVX-LED)
expect_json("${json}" version 0 1.1)
expect_json("${json}" serial 0 "")
expect_json("${json}" path 0 sim:0:kind29)
expect_json("${json}" index 1 1)
expect_json("${json}" kind 1 4)
expect_json("${json}" model 1 C12880MA)
expect_json("${json}" serial 1 14J00004)
expect_json("${json}" path 1 sim:1:kind4)

# Nothing found is not a failure.
run_lvtool(none none devices)
expect_match("${none}" "No instruments found")
run_lvtool(none empty devices --json)
string(STRIP "${empty}" empty)
if(NOT empty STREQUAL "[]")
  message(FATAL_ERROR "expected an empty array, got '${empty}'")
endif()

# A malformed value is refused whole, with a usage error, rather than renumbering the devices.
execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=29,99,4 ${LVTOOL} devices
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "entry 2 \"99\"" OR NOT err MATCHES "refused")
  message(FATAL_ERROR "malformed KORVEX_SIM: exit ${rc}, stderr: ${err}")
endif()
