# The programs for Windows, built by a second configure of this source tree
# with the mingw-w64 toolchain (cmake/mingw-w64.cmake) when the cross
# compiler is installed: build/bin/deltarun.exe, replace.exe, deltabuild.exe
# and the unit tests for Windows, which run under wine. Built with the rest
# on every build; its own make decides what is out of date.
# The sanitizer and fuzz builds would build and run the same programs for
# Windows again (the sanitizers do not reach them): once is enough.
if(DELTA_SANITIZE OR DELTA_FUZZ)
  set(DELTA_WINDOWS OFF)
  return()
endif()
find_program(DELTA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT DELTA_MINGW_CXX)
  message(STATUS "x86_64-w64-mingw32-g++-posix not found: no programs for Windows (install g++-mingw-w64-x86-64)")
  set(DELTA_WINDOWS OFF)
  return()
endif()
set(DELTA_WINDOWS ON)

include(ExternalProject)
ExternalProject_Add(windows_programs
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DDELTA_BIN_DIR=${CMAKE_BINARY_DIR}/bin
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD OFF
)
