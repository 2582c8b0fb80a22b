# Builds a fully static executable against musl with g++'s own C++ headers.
# Only header-only parts of the C++ library can be used: no exceptions, no
# RTTI, and nothing from libstdc++.a is linked.
set(MUSL_INCLUDE /usr/include/x86_64-linux-musl)
set(MUSL_LIB /usr/lib/x86_64-linux-musl)
if(NOT EXISTS ${MUSL_LIB}/libc.a)
  message(FATAL_ERROR "musl is missing: install Debian's musl-tools")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion
                OUTPUT_VARIABLE GCC_MAJOR OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\\..*" "" GCC_MAJOR "${GCC_MAJOR}")
set(CXX_HEADERS /usr/include/c++/${GCC_MAJOR})
set(CXX_HEADERS_ARCH /usr/include/x86_64-linux-gnu/c++/${GCC_MAJOR})

function(add_musl_static_executable name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES DELTA_MUSL ON LINK_DEPENDS_NO_SHARED ON)
  target_compile_options(${name} PRIVATE
    -nostdinc "SHELL:-isystem ${CXX_HEADERS}" "SHELL:-isystem ${CXX_HEADERS_ARCH}"
    "SHELL:-isystem ${MUSL_INCLUDE}" "SHELL:-isystem ${GCC_INCLUDE}"
    "-D__GLIBC_PREREQ(a,b)=0" -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -Os -ffunction-sections -fdata-sections)
  # One read-only and executable segment instead of three page-aligned
  # ones, and no read-only-after-start part of the data (nothing is loaded
  # at run time): the file then carries no padding between segments.
  target_link_options(${name} PRIVATE -static -nostdlib -Wl,--gc-sections -s -Wl,-z,noseparate-code -Wl,-z,norelro
    ${MUSL_LIB}/crt1.o ${MUSL_LIB}/crti.o)
  target_link_libraries(${name} PRIVATE ${MUSL_LIB}/libc.a ${LIBGCC} ${MUSL_LIB}/crtn.o)
endfunction()
