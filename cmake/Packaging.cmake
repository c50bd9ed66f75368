# Debian packages: `cpack -G DEB` in the build folder makes two,
#   tavoqkpatch  the program (when it is built), its desktop entry and icons;
#   jetsql       the engine's shell alone (no Qt),
# each with its man page, copyright file and changelog. scripts/build-packages.sh
# builds them with Debian's build flags and checks them with lintian.
if(NOT (UNIX AND NOT APPLE))
  return()
endif()
include(GNUInstallDirs)

set(_res "${PROJECT_SOURCE_DIR}/resources")
set(_gen "${CMAKE_BINARY_DIR}/packaging")
set(TAVO_PACKAGE_MAINTAINER "Holvane Technical Service <support@holvane.invalid>")
find_program(TAVO_GZIP gzip)
find_program(TAVO_DPKG_SHLIBDEPS dpkg-shlibdeps)

# Man page, copyright and changelog of one package; gzip -9n, as Debian keeps
# them (the most compression, no time stamp).
function(tavo_package_docs package summary man_page qt_note)
  set(PACKAGE "${package}")
  set(SUMMARY "${summary}")
  set(VERSION "${PROJECT_VERSION}")
  set(MAINTAINER "${TAVO_PACKAGE_MAINTAINER}")
  set(QT_NOTE "${qt_note}")
  set(dir "${_gen}/${package}")
  configure_file("${_res}/deb/copyright" "${dir}/copyright" @ONLY)
  configure_file("${_res}/deb/changelog" "${dir}/changelog" @ONLY)
  configure_file("${_res}/man/${man_page}" "${dir}/${man_page}" @ONLY)
  foreach(f changelog ${man_page})
    execute_process(COMMAND "${TAVO_GZIP}" -9nc "${dir}/${f}" OUTPUT_FILE "${dir}/${f}.gz" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  install(FILES "${dir}/copyright" "${dir}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}"
          COMPONENT ${package})
  install(FILES "${dir}/${man_page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${package})
endfunction()

if(NOT TAVO_GZIP)
  message(STATUS "gzip not found: no packages")
  return()
endif()

set(_jetsql_summary "shell for Jet 3 and Jet 4 (Access 97 to 2003) database files")
tavo_package_docs(jetsql "${_jetsql_summary}" jetsql.1 "")
set(CPACK_COMPONENTS_ALL jetsql)
set(CPACK_DEBIAN_JETSQL_PACKAGE_NAME "jetsql")
set(CPACK_DEBIAN_JETSQL_PACKAGE_SECTION "database")
set(CPACK_COMPONENT_JETSQL_DESCRIPTION "${_jetsql_summary}
jetsql lists the tables of an .mdb file, prints their definitions as SQL,
exports their rows as CSV, JSON or INSERT statements, runs SELECT queries and
UPDATE, INSERT, DELETE and ALTER TABLE statements (scripts grouped into
transactions with BEGIN and COMMIT), and checks a file's integrity.
.
Its schema and export commands also write SQL for SQLite and PostgreSQL, so
the tables of an Access file can be moved into those databases. It reads and
writes the files with its own engine and needs no other database software.")

if(TARGET TAVOQKPatch)
  set(_patch_summary "corrects the QK accessory tests in TAVO's data file")
  tavo_package_docs(tavoqkpatch "${_patch_summary}" TAVOQKPatch.1 " and Qt 6")
  list(APPEND CPACK_COMPONENTS_ALL tavoqkpatch)
  install(FILES "${_res}/tavoqkpatch.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
          COMPONENT tavoqkpatch)
  foreach(size 16 32 48 256)
    install(FILES "${_res}/tavo-${size}.png" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME tavoqkpatch.png COMPONENT tavoqkpatch)
  endforeach()
  install(FILES "${_res}/tavo.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
          RENAME tavoqkpatch.svg COMPONENT tavoqkpatch)
  set(CPACK_DEBIAN_TAVOQKPATCH_PACKAGE_NAME "tavoqkpatch")
  set(CPACK_DEBIAN_TAVOQKPATCH_PACKAGE_SECTION "science")
  set(CPACK_COMPONENT_TAVOQKPATCH_DESCRIPTION "${_patch_summary}
TAVO Patch QK1004 corrects the accessory-test table in the data file of the
TAVO laboratory program (TAVOData.mdb) and records the patch in the file's
history of updates. One dialog shows the patch; Apply makes the change,
journalled, so that an interrupted run leaves the file as it was.
.
The data file is read and written by the program's own Jet engine: neither
Access nor any other database software is needed.")
  if(NOT TAVO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_TAVOQKPATCH_PACKAGE_DEPENDS "libqt6widgets6 (>= 6.2), libc6, libstdc++6")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_PACKAGE_NAME "tavoqkpatch")
set(CPACK_PACKAGE_VENDOR "Holvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TAVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(TAVO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(TAVO_STATIC_RUNTIME_FLAGS)
    set(CPACK_DEBIAN_JETSQL_PACKAGE_DEPENDS "libc6")  # libstdc++ is linked in (jet/CMakeLists.txt)
  else()
    set(CPACK_DEBIAN_JETSQL_PACKAGE_DEPENDS "libc6, libstdc++6")
  endif()
endif()
include(CPack)

# The packages made from this build folder pass lintian without an error or a warning.
if(TAVO_BUILD_TESTS)
  add_test(NAME Packages.LintianFindsNoErrorOrWarning
           COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/check-packages.sh" "${CMAKE_BINARY_DIR}")
  set_tests_properties(Packages.LintianFindsNoErrorOrWarning PROPERTIES SKIP_RETURN_CODE 77 LABELS program)
endif()
