# The window's translations: translations/*.ts in the source tree (Japanese sources, one file per
# other language), compiled by Qt's lrelease at build time and embedded as resources under
# :/lumivane/translations, so the program needs no file beside it.
#
# Debian's qt6-l10n-tools ships lrelease and lupdate as programs only (Qt's CMake functions for
# them come with the Designer and Assistant packages, and the Windows Qt has none), so the build
# runs the host's programs itself.
set(LUMIVANE_TS_FILES ${PROJECT_SOURCE_DIR}/translations/lumivane_en.ts)

set(_lumivane_qt_bin_hints /usr/lib/qt6/bin /usr/lib/qt6/libexec)
if(QT_HOST_PATH)
  list(PREPEND _lumivane_qt_bin_hints ${QT_HOST_PATH}/lib/qt6/bin ${QT_HOST_PATH}/bin)
endif()
if(TARGET Qt6::qmake)
  get_target_property(_lumivane_qmake Qt6::qmake IMPORTED_LOCATION)
  if(_lumivane_qmake)
    get_filename_component(_lumivane_qmake_dir ${_lumivane_qmake} DIRECTORY)
    list(PREPEND _lumivane_qt_bin_hints ${_lumivane_qmake_dir})
  endif()
endif()
find_program(LUMIVANE_LRELEASE NAMES lrelease-qt6 lrelease HINTS ${_lumivane_qt_bin_hints}
             NO_CMAKE_FIND_ROOT_PATH)
find_program(LUMIVANE_LUPDATE NAMES lupdate-qt6 lupdate HINTS ${_lumivane_qt_bin_hints}
             NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUMIVANE_LRELEASE)
  message(FATAL_ERROR "Qt's lrelease was not found: install qt6-l10n-tools "
                      "(scripts/install-deps.sh does) or set LUMIVANE_LRELEASE")
endif()

# What lupdate must read besides tr() and QT_TRANSLATE_NOOP: the plain code's look-ups
# (view/translate.h).
set(LUMIVANE_LUPDATE_OPTIONS
  -tr-function-alias translate+=Tr,QT_TRANSLATE_NOOP+=LV_TRANSLATE_NOOP
  -locations none -no-obsolete -source-language ja)

# Compiles the .ts files and embeds the .qm files into `target`.
function(lumivane_add_translations target)
  set(qm_files)
  foreach(ts ${LUMIVANE_TS_FILES})
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${CMAKE_CURRENT_BINARY_DIR}/translations/${name}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${LUMIVANE_LRELEASE} -silent -nounfinished ${ts} -qm ${qm}
      DEPENDS ${ts}
      COMMENT "Compiling the translation ${name}"
      VERBATIM)
    list(APPEND qm_files ${qm})
  endforeach()
  qt_add_resources(${target} lumivane_translations
    PREFIX /lumivane/translations
    BASE ${CMAKE_CURRENT_BINARY_DIR}/translations
    FILES ${qm_files})
endfunction()

# `cmake --build --preset release --target lupdate` brings the .ts files up to date with the
# texts in the code: new texts arrive unfinished, texts no longer in the code leave.
if(LUMIVANE_LUPDATE AND NOT TARGET lupdate)
  add_custom_target(lupdate
    COMMAND ${LUMIVANE_LUPDATE} ${LUMIVANE_LUPDATE_OPTIONS} ${PROJECT_SOURCE_DIR}/app
            -ts ${LUMIVANE_TS_FILES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Refreshing translations/*.ts from the code"
    VERBATIM)
endif()
