# Every text of the code has a finished English entry: refreshes a copy of each .ts file from the
# code as the lupdate target would, then looks for entries left unfinished or empty.
# -D LUPDATE=... -D SOURCE_DIR=... -D WORK_DIR=... -D TS_FILES=a.ts;b.ts -D OPTIONS=...
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(ts ${TS_FILES})
  get_filename_component(name ${ts} NAME)
  set(copy ${WORK_DIR}/${name})
  file(COPY_FILE ${ts} ${copy})
  execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${SOURCE_DIR}/app -ts ${copy}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}:\n${out}${err}")
  endif()
  file(READ ${copy} text)
  # One <message> per entry; the source and its (missing) translation on adjacent lines.
  string(REGEX MATCHALL "<source>[^<]*</source>[^<]*(<comment>[^<]*</comment>[^<]*)?<translation type=\"unfinished\"" unfinished "${text}")
  string(REGEX MATCHALL "<source>[^<]*</source>[^<]*<translation></translation>" empty "${text}")
  string(REGEX MATCHALL "<numerusform></numerusform>" emptyPlural "${text}")
  foreach(entry IN LISTS unfinished empty emptyPlural)
    string(REGEX REPLACE "</source>.*" "" entry "${entry}")
    string(REPLACE "<source>" "" entry "${entry}")
    string(APPEND failures "  ${name}: ${entry}\n")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "texts without a finished translation (run the lupdate target, then "
                      "write them in the .ts file; see README, Translations):\n${failures}")
endif()
