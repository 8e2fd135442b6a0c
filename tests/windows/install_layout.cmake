cmake_minimum_required(VERSION 3.25)
# `cmake --install` of the Windows build into a folder of its own, as a user would unzip it: the
# program, the device library, Qt's DLLs and plugins, MinGW's run time, qt.conf and the README,
# and every DLL any of them imports either beside them or part of Windows itself.
# Invoked with -DBUILD= -DDIST= -DOBJDUMP=.
file(REMOVE_RECURSE ${DIST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${DIST}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}): ${out} ${err}")
endif()

set(expected lumivane_tool.exe lvtool.exe KorvexUsbIf.dll Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll plugins/platforms/qwindows.dll
  plugins/styles/qwindowsvistastyle.dll translations/qtbase_ja.qm qt.conf README.txt)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${DIST}/${f})
    message(FATAL_ERROR "the install folder lacks ${f}")
  endif()
endforeach()
file(GLOB_RECURSE udev ${DIST}/*.rules)
if(udev)
  message(FATAL_ERROR "a udev rule has no place on Windows: ${udev}")
endif()

# What Windows itself provides: the system's DLLs and the API sets.
set(system_dll "^(api-ms-win-.*|advapi32|authz|comdlg32|d3d9|d3d11|dwmapi|dwrite|dxgi|gdi32|imm32|kernel32|mpr|msvcrt|netapi32|ole32|oleaut32|setupapi|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|winusb|ws2_32|wtsapi32)\\.dll$")
file(GLOB_RECURSE binaries ${DIST}/*.exe ${DIST}/*.dll)
file(GLOB_RECURSE present RELATIVE ${DIST} ${DIST}/*.dll)
list(TRANSFORM present REPLACE ".*/" "")
list(TRANSFORM present TOLOWER)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump could not read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "${system_dll}" AND NOT dll IN_LIST present)
      message(FATAL_ERROR "${binary} needs ${dll}, which is neither in the folder nor Windows'")
    endif()
  endforeach()
endforeach()
# Explorer, the taskbar and shortcuts show the program's own icon: a group of icons (resource
# type 14) heads the resources, with the images themselves (type 3).
execute_process(COMMAND ${OBJDUMP} -p ${DIST}/lumivane_tool.exe OUTPUT_VARIABLE dump)
if(NOT dump MATCHES "\n0[0-9a-f]+   Entry: ID: 0x00000e," OR
   NOT dump MATCHES "\n0[0-9a-f]+   Entry: ID: 0x000003,")
  message(FATAL_ERROR "lumivane_tool.exe carries no icon of its own")
endif()
message(STATUS "installed in ${DIST}: ${expected}")
