# The Debian package: `cpack -G DEB` in a build tree makes corvelle_<version>-<revision>_<arch>.deb with
# the three programs (corvelle, corvelle-resolve, corvelle-json), their manual pages, the desktop entry,
# the icon, the copyright file and the Debian changelog. Its library dependencies are read off the
# programs by dpkg-shlibdeps (dpkg-dev), so they match the build machine. scripts/package.sh builds it
# and runs lintian on it.

# The package's version is the newest entry of packaging/changelog, as in any Debian package; its
# upstream part must be the project's version, so that a release cannot forget its changelog entry.
set(debian_changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${debian_changelog}")
file(STRINGS "${debian_changelog}" newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^corvelle \\(([^-)]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not an entry of corvelle: ${newest_entry}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_2}")

set(CPACK_PACKAGE_NAME corvelle)
set(CPACK_PACKAGE_VENDOR "Corvelle")
set(CPACK_PACKAGE_CONTACT "Corvelle maintainers <maintainers@corvelle.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Share link resolver and downloader")
# Lines of at most 80 characters, a blank line between paragraphs; lines indented by one more space
# are shown as they are (the list of programs).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Corvelle turns a public share link of a web file-sharing service into what\n"
       "is needed to download the shared file directly: its name, size, MD5 and\n"
       "download link. A protected share is opened with its 4-character password,\n"
       "and a captcha the service asks for is shown for the user to answer.\n"
       "\n"
       "The package holds three programs:\n"
       " - corvelle, a Qt window: paste a link, press Parse, and the file becomes a\n"
       "   row of a list whose menu copies the download link, downloads the file\n"
       "   over several connections (resumable, checked against its MD5) or hands\n"
       "   it to a running aria2;\n"
       " - corvelle-resolve, the same on the command line for one link or a batch,\n"
       "   with tab-separated or JSON output, downloads or the aria2 hand-off;\n"
       " - corvelle-json, which reads JSON with Corvelle's lenient reader and\n"
       "   writes it back, whole or the node at a path such as list[0].md5.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's captions are Chinese; without a font that has them they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")

# Debian's documentation folder is named after the package, whatever the project is called.
set(package_doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/corvelle")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${package_doc_dir}")
set(compressed_changelog "${PROJECT_BINARY_DIR}/packaging/changelog.Debian")
add_custom_command(
  OUTPUT "${compressed_changelog}.gz"
  COMMAND "${CMAKE_COMMAND}" -E copy "${debian_changelog}" "${compressed_changelog}"
  COMMAND "${CORVELLE_GZIP}" -9nf "${compressed_changelog}"
  DEPENDS "${debian_changelog}"
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS "${compressed_changelog}.gz")
install(FILES "${compressed_changelog}.gz" DESTINATION "${package_doc_dir}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides" RENAME corvelle
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides")

# A stripped install (the package, or `cmake --install --strip`) also drops the sections that only
# name the compiler, as Debian's own packaging does; plain strip keeps them.
foreach(program ${CORVELLE_PROGRAMS})
  if(TARGET ${program})
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
endforeach()

include(CPack)
