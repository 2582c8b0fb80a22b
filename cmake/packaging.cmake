# What `cmake --install` puts where.
#
#   bin/deltarun, bin/deltabuild  programs for anyone: deltabuild copies the
#                                 deltarun beside it into every patch
#   sbin/replace                  an administrator's tool: it works on
#                                 installed program files
#   share/man/man1, man8          the manual pages, compressed
include(GNUInstallDirs)

install(TARGETS deltarun deltabuild RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS replace RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# Compressed without a name or time stamp, so the same page always makes
# the same bytes.
set(man_pages deltarun.1 deltabuild.1 replace.8)
set(compressed_pages "")
foreach(page ${man_pages})
  set(source ${CMAKE_SOURCE_DIR}/man/${page})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${source} > ${compressed}
    DEPENDS ${source} VERBATIM)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
