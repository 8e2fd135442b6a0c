# Programs of the cross build run under Wine, in a prefix of the build's own. The emulator is
# one file without arguments (test discovery passes it on as a single word): a wrapper that
# names the prefix. Building makes the prefix, so its first start costs no test its time.
if(CMAKE_CROSSCOMPILING)
  # The C99 printf family, as glibc has it, rather than the system C library's older one.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
  set(LUMIVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run CONTENT
    "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/scripts/wine-run.sh' '${LUMIVANE_WINE_PREFIX}' \"$@\"\n")
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  add_custom_command(OUTPUT ${LUMIVANE_WINE_PREFIX}/system.reg
    COMMAND ${CMAKE_BINARY_DIR}/wine-run cmd /c exit
    COMMENT "Making the Wine prefix")
  add_custom_target(wine_prefix ALL DEPENDS ${LUMIVANE_WINE_PREFIX}/system.reg)
endif()

# What a Windows build takes from this machine besides the cross compiler: GoogleTest built
# from Debian's sources with the same compiler, and the header-only CLI11 and JSON headers
# (nothing else of the host's include folder is visible to the cross compiler).
set(_staged ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_staged})
foreach(dir CLI nlohmann)
  if(NOT EXISTS ${_staged}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${_staged}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_staged})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_staged})
set(CLI11_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)

if(LUMIVANE_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
endif()
