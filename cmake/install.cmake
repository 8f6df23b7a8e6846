# The install layout (GNUInstallDirs) and the Debian package (CPack).
#
#   bin/                     krvapp, krvapp-local, krvapp-line (the launchers)
#   libexec/krvapp/          krvcmd, krvpaint, KRVAPP.DAT, PREP.EXE, the display programs
#   share/doc/krvapp/        README.md, its pictures (docs/pictures), examples/krvapp.conf,
#                            copyright, changelog.gz
#   share/man/man1/          krvapp.1.gz, krvapp-local.1.gz, krvapp-line.1.gz
#
# krvapp and krvapp-local find libexec/krvapp from their own place by a
# relative path (KRV_PROGRAMS_FROM_BIN), so the tree may be moved whole.
set(KRV_PROGRAMS_DEST ${CMAKE_INSTALL_LIBEXECDIR}/krvapp)
file(RELATIVE_PATH KRV_EXAMPLES_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DOCDIR}/examples)

# krvapp-local with the installed tree's relative paths filled in; in the
# build it sits beside krvapp, with the settings' example, for ./run.
configure_file(tools/krvapp-local ${CMAKE_BINARY_DIR}/krvapp-local @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(src/settings/krvapp.conf ${CMAKE_BINARY_DIR}/krvapp.conf COPYONLY)

get_property(_krv_screen_targets GLOBAL PROPERTY KRV_SCREEN_TARGETS)
install(TARGETS krvapp krvapp-line DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/krvapp-local DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS krvcmd krvpaint startup_krv startup_prep ${_krv_screen_targets} DESTINATION ${KRV_PROGRAMS_DEST})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES src/settings/krvapp.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME krvapp)

# Man pages and the changelog, compressed as Debian keeps them. Every page in
# man/ is installed: a new launcher's page is a new man/<name>.1.
find_program(KRV_GZIP gzip REQUIRED)
set(_krv_gz)
file(GLOB _krv_man_pages CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/man ${PROJECT_SOURCE_DIR}/man/*.1)
foreach(page IN LISTS _krv_man_pages)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${KRV_GZIP} -9nc ${PROJECT_SOURCE_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND _krv_gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${KRV_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND _krv_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(krv_compressed_docs ALL DEPENDS ${_krv_gz})
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cpack -G DEB` in the build directory: build/krvapp_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME krvapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KRv application generator maintainers <krvapp-maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode application generator, also a BBS door")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Whoever wants to join a group picks a role from a menu and fills an\napplication in over ANSI pictures, in a terminal or as a door of BBS\nsoftware (DOOR32.SYS, DOOR.SYS, DORINFO drop files). Pictures of one's\nown replace the shipped ones without a rebuild.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
