# What `cmake --install` puts where, and the Debian package that
# `cpack -G DEB` makes of the same files.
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

# What a Debian package carries besides the programs: its copyright and
# changelog, and the note that the patch program is static on purpose.
set(DELTA_PACKAGE_NAME deltarun)
set(package_doc ${CMAKE_INSTALL_DATADIR}/doc/${DELTA_PACKAGE_NAME})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${package_doc})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${DELTA_PACKAGE_NAME})

set(CPACK_PACKAGE_NAME ${DELTA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION 1.0)
set(CPACK_PACKAGE_CONTACT "deltarun developers <deltarun@example.org>" CACHE STRING
    "The package's maintainer, name and mail address")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-applying binary patches")
set(CPACK_PACKAGE_DESCRIPTION
"A patch made by deltabuild is one executable: a small, fully static patch
program with a patch archive appended. Run in the folder of the files, it
turns each file of an exact old version into its new version, keeping the
file it replaces under a backup name. The replace tool releases program
files that running programs hold, so that a patch can rewrite them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
include(CPack)
