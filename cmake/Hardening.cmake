# The hardening Debian builds its own packages with: libc calls checked against the known sizes of their
# buffers in optimised builds, and a global offset table made read-only once the program has started.
# The sanitizer and fuzzing builds are left alone: their instrumentation checks those calls itself, and
# fortified calls would slip past it.
if(NOT CORVELLE_SANITIZE AND NOT CORVELLE_BUILD_FUZZ)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro,-z,now)
