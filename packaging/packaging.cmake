# The Debian package: `cpack -G DEB` in a release build gives sagasu_<version>_<arch>.deb.
# Its dependencies on shared libraries (Qt, the C++ runtime, ...) are computed by
# dpkg-shlibdeps from the programs themselves.
set(CPACK_PACKAGE_NAME sagasu)
set(CPACK_PACKAGE_VENDOR "The Sagasu developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyword search in Ichitaro (.JAW) documents")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/sagasu/sagasu")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Sagasu developers <sagasu@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION
    "Sagasu searches old Ichitaro for Windows word-processor documents (.JAW,
Shift-JIS) for a keyword and lists every line that holds it, after
removing the word processor's control codes. Password-locked documents
are listed, not read; no document is ever written.

The package holds the desktop program sagasu and its command-line twin
sagasu-cli.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: the desktop's opener for documents and the help page, and
# libarchive, which the programs load when they open an archive instead of linking it (so
# dpkg-shlibdeps cannot see it).
string(REGEX REPLACE "^libarchive\\.so\\.([0-9]+)$" "libarchive\\1" sagasu_libarchive_package
       "${SAGASU_LIBARCHIVE_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "xdg-utils, ${sagasu_libarchive_package} (>= ${SAGASU_LIBARCHIVE_VERSION})")
# The windows are drawn in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The lintian overrides, which belong to the package only.
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)

# Debian looks for the licence of a package in /usr/share/doc/<package>/copyright, and for its
# history in changelog.gz beside it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
find_program(SAGASU_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   COMMAND ${SAGASU_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog
                           > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
                   COMMENT "Compressing the changelog")
add_custom_target(sagasu_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A stripping install (CPack's, with CPACK_STRIP_FILES, or `cmake --install --strip`) also removes
# the sections that strip keeps but a program never reads, the compilers' version notes
# (.comment, .note), as Debian's dh_strip does. The programs are installed, and stripped, before
# this runs: the top directory's install rules run in the order they were written, and this file
# comes after the subdirectories.
set(SAGASU_PROGRAMS)
foreach(program IN ITEMS sagasu sagasu-cli)
  if(TARGET ${program})
    list(APPEND SAGASU_PROGRAMS "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>")
  endif()
endforeach()
install(CODE "set(SAGASU_PROGRAMS \"${SAGASU_PROGRAMS}\")
              set(SAGASU_STRIP \"${CMAKE_STRIP}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP AND SAGASU_STRIP)
    foreach(program IN LISTS SAGASU_PROGRAMS)
      set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}")
      execute_process(COMMAND "${SAGASU_STRIP}" --remove-section=.comment --remove-section=.note
                              "${file}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "strip could not remove the notes from ${file}")
      endif()
    endforeach()
  endif()
]])

include(CPack)
