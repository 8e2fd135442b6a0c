# Cross-builds the Windows (x86_64) deliverables with Debian's MinGW-w64 (posix threads) and
# runs the resulting programs under Wine. Used by the "windows" preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_OBJDUMP ${_mingw}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Qt built for MinGW (scripts/qt-mingw.sh unpacks or builds one): its prefix joins the find
# root, which otherwise holds the MinGW sysroot alone and would hide it, and its host tools
# (moc, rcc, uic) are the host's own Qt of the same version.
set(LUMIVANE_QT_MINGW_DIR "" CACHE PATH "A Qt for MinGW-w64 (its prefix, holding lib/cmake/Qt6)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIVANE_QT_MINGW_DIR)
if(LUMIVANE_QT_MINGW_DIR AND EXISTS "${LUMIVANE_QT_MINGW_DIR}/lib/cmake/Qt6/Qt6Config.cmake")
  list(PREPEND CMAKE_FIND_ROOT_PATH "${LUMIVANE_QT_MINGW_DIR}")
  list(PREPEND CMAKE_PREFIX_PATH "${LUMIVANE_QT_MINGW_DIR}/lib/cmake")
  file(GLOB _host_qt LIST_DIRECTORIES true /usr/lib/*/cmake/Qt6/Qt6Config.cmake)
  if(_host_qt)
    list(GET _host_qt 0 _host_qt)
    cmake_path(GET _host_qt PARENT_PATH _host_qt)
    cmake_path(GET _host_qt PARENT_PATH _host_qt)
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose tools the cross build runs")
    set(QT_HOST_PATH_CMAKE_DIR ${_host_qt} CACHE PATH "The host Qt's CMake packages")
  endif()
endif()

# Every program and DLL carries the C++ and GCC run times and winpthread, so nothing needs
# MinGW's DLLs beside it on a Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
