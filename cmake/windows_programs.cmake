# What the cross build for Windows builds (cmake/windows.cmake drives it):
# the same sources as on Linux with the win32_* platform files, every program
# linked statically, so that it needs no DLL that Windows lacks.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${DELTA_BIN_DIR})
set(DELTA_PLATFORM win32)
add_link_options(-static -s)

set(STUB_PLATFORM_SOURCES
  platform/patch/win32_device_names.cc
  platform/win32_move_aside.cc
  platform/win32_process.cc
  platform/win32_threads.cc
  platform/patch/win32_time_zone.cc
  platform/win32_wide.cc
)
set(STUB_FILE_SOURCES platform/patch/win32_files.cc platform/patch/win32_file_views.cc)
set(STUB_TERMINAL_SOURCES platform/patch/win32_screen.cc)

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

# The unit tests and the file services' contract on the real files, built
# for Windows from Debian's GoogleTest sources (googletest), run under wine
# by tests/windows.
set(googletest_source /usr/src/googletest)
if(EXISTS ${googletest_source}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -Wno-error)
  target_compile_options(gtest_main PRIVATE -Wno-error)

  add_library(test_support STATIC tests/support/program_runner.cc tests/support/test_patch.cc
    tests/support/delta_maker.cc)
  target_compile_definitions(test_support PRIVATE DELTA_BIN_DIR="." DELTA_STUB_UNDER_TEST="deltarun.exe")
  target_link_libraries(test_support PUBLIC gtest zop_writer)

  add_executable(unit_tests
    tests/unit/archive_format_test.cc
    tests/unit/archive_reader_test.cc
    tests/unit/control_stream_writer_test.cc
    tests/unit/console_test.cc
    tests/unit/crc32_test.cc
    tests/unit/delta_decode_test.cc
    tests/unit/file_names_test.cc
    tests/unit/mapped_decode_test.cc
    tests/unit/memory_screen.cc
    tests/unit/options_test.cc
    tests/unit/patch_result_test.cc
    tests/unit/time_stamp_test.cc
  )
  target_link_libraries(unit_tests PRIVATE stub_core stub_files test_support gtest_main)

  add_executable(file_contract_real tests/files/file_contract_test.cc tests/files/real_files_support.cc)
  target_link_libraries(file_contract_real PRIVATE stub_files stub_platform test_support gtest_main)

  # The ways back of a held file moved aside: Windows only.
  add_executable(move_aside_test tests/windows/move_aside_test.cc)
  target_link_libraries(move_aside_test PRIVATE stub_platform test_support gtest_main)
endif()
