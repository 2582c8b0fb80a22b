# What the cross build for Windows builds (cmake/windows.cmake drives it):
# the same sources as on Linux with the win32_* platform files, every program
# linked statically, so that it needs no DLL that Windows lacks.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${DELTA_BIN_DIR})
set(DELTA_PLATFORM win32)
add_link_options(-static -s)

set(STUB_PLATFORM_SOURCES
  platform/win32_process.cc
  platform/win32_time_zone.cc
  platform/win32_wide.cc
)
set(STUB_FILE_SOURCES platform/win32_files.cc platform/win32_file_views.cc)
set(STUB_TERMINAL_SOURCES platform/win32_screen.cc)

# The patch program: small, with the C library (msvcrt.dll) and header-only
# C++, as on Linux.
add_executable(deltarun ${STUB_PLATFORM_SOURCES} ${STUB_FILE_SOURCES} ${STUB_CONSOLE_SOURCES}
  ${STUB_ZOP_SOURCES} ${STUB_ENTRY_CORE_SOURCES} ${STUB_TERMINAL_SOURCES} deltarun/main.cc
  deltarun/runtime_support.cc)
# No -fdata-sections: with it this compiler puts zero-filled data in the
# file's .data rather than in .bss.
target_compile_options(deltarun PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -Os -ffunction-sections)
target_link_options(deltarun PRIVATE -Wl,--gc-sections -s)

# The libraries deltabuild and the tests link, as on Linux.
add_library(stub_platform STATIC ${STUB_PLATFORM_SOURCES})
add_library(stub_files OBJECT ${STUB_FILE_SOURCES})
add_library(stub_console STATIC ${STUB_CONSOLE_SOURCES})
target_link_libraries(stub_console PUBLIC stub_platform)
add_library(stub_zop STATIC ${STUB_ZOP_SOURCES})
target_link_libraries(stub_zop PUBLIC stub_console)
add_library(stub_core STATIC ${STUB_ENTRY_CORE_SOURCES})
target_link_libraries(stub_core PUBLIC stub_zop)
add_library(zop_writer STATIC zop/archive_writer.cc)
target_link_libraries(zop_writer PUBLIC stub_zop)

add_subdirectory(replace)
add_subdirectory(deltabuild)

# A program to keep in use while a test patches it (tests/windows/).
add_executable(sleeper tests/windows/sleeper.cc)
