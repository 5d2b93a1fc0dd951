# The distribution's standard hardening for the shipped (Release) build: fortified C library
# calls, stack protector, read-only relocations bound at start-up, position-independent
# executables. The package test checks the result with Debian's hardening-check.
#
# Not in the sanitizer trees: the sanitizers intercept the C library themselves (fortified
# wrappers would hide calls from them), and those builds are never shipped. _FORTIFY_SOURCE
# acts only when optimising, hence Release only.

option(VELL_HARDENING "Build Release with the distribution's hardening flags" ON)

if(VELL_HARDENING AND NOT VELL_SANITIZE)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    add_compile_options(
        "$<$<CONFIG:Release>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
        "$<$<CONFIG:Release>:-fstack-protector-strong>")
    add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
endif()
