# Copies the DLL and the C probe into an otherwise empty folder and runs the probe there on
# the virtual instruments: the DLL must load with nothing of MinGW beside it.
# Invoked with -DEMULATOR= -DDLL= -DPROBE= -DWORK=.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${DLL} ${PROBE} DESTINATION ${WORK})
file(GLOB present RELATIVE ${WORK} ${WORK}/*)
list(LENGTH present n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "the folder holds more than the DLL and the probe: ${present}")
endif()
get_filename_component(probe ${PROBE} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=demo WINEPATH= ${EMULATOR} ${WORK}/${probe}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "detect=1 kind=29 close=1")
  message(FATAL_ERROR "the probe failed (${rc}): ${out} ${err}")
endif()
message(STATUS "${out}")
