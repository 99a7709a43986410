# Manual pages made by help2man from each program's own --help, so that a page follows the program's
# options whenever they change: the page is remade every time the program is relinked. The text that
# --help does not give comes from packaging/man/common.h2m and a "see also" list of the other programs.
find_program(CORVELLE_HELP2MAN help2man REQUIRED)
find_program(CORVELLE_GZIP gzip REQUIRED)

# The programs the package installs, each with its manual page.
set(CORVELLE_PROGRAMS corvelle corvelle-resolve corvelle-json)

# corvelle_manual_page(<program target> <one-line summary for the NAME section>)
# Builds <program>.1.gz with every build and installs it into man1, compressed as Debian wants it
# (gzip -9n: no file name or time stamp, so that the same program gives the same bytes).
function(corvelle_manual_page program summary)
  set(page "${CMAKE_CURRENT_BINARY_DIR}/${program}.1")
  set(common "${PROJECT_SOURCE_DIR}/packaging/man/common.h2m")
  set(see_also "${CMAKE_CURRENT_BINARY_DIR}/${program}-see-also.h2m")
  set(others ${CORVELLE_PROGRAMS})
  list(REMOVE_ITEM others ${program})
  list(TRANSFORM others APPEND " (1)")
  list(TRANSFORM others PREPEND ".BR ")
  list(JOIN others ",\n" references)
  file(CONFIGURE OUTPUT "${see_also}" CONTENT "[SEE ALSO]\n${references}\n")

  add_custom_command(
    OUTPUT "${page}.gz"
    # The version is given rather than asked for, so a program needs no --version of its own. help2man
    # reads the help in the C locale unless told otherwise, and would turn Chinese text into question
    # marks.
    COMMAND "${CORVELLE_HELP2MAN}" --locale=C.UTF-8 --no-info --section=1 "--name=${summary}"
            "--version-string=${program} ${PROJECT_VERSION}" "--source=Corvelle ${PROJECT_VERSION}"
            "--include=${common}" "--include=${see_also}" "--output=${page}" "$<TARGET_FILE:${program}>"
    COMMAND "${CORVELLE_GZIP}" -9nf "${page}"
    DEPENDS ${program} "${common}" "${see_also}"
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  add_custom_target(${program}-manual-page ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()
