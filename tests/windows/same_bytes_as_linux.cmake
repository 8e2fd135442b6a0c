# lvtool.exe under Wine and the Linux lvtool, on the same virtual instruments with fixed seeds,
# no noise and a fixed date, must write the same bytes: the document, the record file, the
# current-spectra CSV and the record series CSV. The Windows run writes under a folder and
# names in Japanese. Invoked with -DWINDOWS_LVTOOL= -DLINUX_LVTOOL= -DWORK=.
if(NOT EXISTS "${LINUX_LVTOOL}")
  message("SKIPPED: no Linux lvtool at ${LINUX_LVTOOL} (build the release preset first)")
  return()
endif()

set(sim "29:seed=7:noise=0,4:seed=11:noise=0")
file(REMOVE_RECURSE ${WORK})

function(run tool dir doc)
  file(MAKE_DIRECTORY ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KORVEX_SIM=${sim} SOURCE_DATE_EPOCH=1700000000 TZ=UTC
            ${tool} acquire --frames 6 --register-dark --record ${dir}/records
            --save ${dir}/${doc} --csv ${dir}/spectra.csv
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${tool} acquire failed (${rc}): ${out} ${err}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
            ${tool} export-series ${dir}/records/log00001.lvlog ${dir}/series.csv
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${tool} export-series failed (${rc}): ${out} ${err}")
  endif()
endfunction()

run(${LINUX_LVTOOL} ${WORK}/linux doc.lvtdata)
run(${WINDOWS_LVTOOL} ${WORK}/測定 測定.lvtdata)

file(GLOB linux_series RELATIVE ${WORK}/linux ${WORK}/linux/series*.csv)
file(GLOB windows_series RELATIVE ${WORK}/測定 ${WORK}/測定/series*.csv)
if(NOT linux_series STREQUAL windows_series OR linux_series STREQUAL "")
  message(FATAL_ERROR "series files differ: '${linux_series}' and '${windows_series}'")
endif()
set(pairs "doc.lvtdata|測定.lvtdata" "records/log00001.lvlog|records/log00001.lvlog"
          "spectra.csv|spectra.csv")
foreach(s IN LISTS linux_series)
  list(APPEND pairs "${s}|${s}")
endforeach()
foreach(pair IN LISTS pairs)
  string(REPLACE "|" ";" names "${pair}")
  list(GET names 0 a)
  list(GET names 1 b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/linux/${a} ${WORK}/測定/${b}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${a} of the Linux build and ${b} of the Windows build differ")
  endif()
endforeach()
message(STATUS "the same bytes: ${pairs}")
