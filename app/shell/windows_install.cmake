# What a Windows user unzips and runs: one folder holding the program, the device library, the
# Qt DLLs and plugins the window needs, MinGW's C++ run time that Qt's DLLs are built against,
# Qt's own Japanese texts and a README (lvtool.exe joins it from its own folder) on binding the instruments to WinUSB. qt.conf points Qt
# at the folder's own plugins and translations, whatever else the machine has installed.
set(_dest .)
install(TARGETS lumivane_tool KorvexUsbIf RUNTIME DESTINATION ${_dest})
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
  DESTINATION ${_dest})
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
  DESTINATION ${_dest}/plugins/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION ${_dest}/plugins/styles)

foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_found}" OR NOT EXISTS "${_found}")
    message(FATAL_ERROR "MinGW's ${runtime} is not where the compiler says (${_found})")
  endif()
  install(FILES ${_found} DESTINATION ${_dest})
endforeach()

# Qt's texts (its dialogs' buttons) come from the host's translations: the .qm files are the
# same on every platform.
set(_qt_ja /usr/share/qt6/translations/qtbase_ja.qm)
if(EXISTS ${_qt_ja})
  install(FILES ${_qt_ja} DESTINATION ${_dest}/translations)
endif()

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qt.conf CONTENT
  "[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qt.conf DESTINATION ${_dest})
install(FILES ${LUMIVANE_RES_DIR}/windows/README.txt DESTINATION ${_dest})
