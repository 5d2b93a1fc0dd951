# Sanitizer and fuzzing builds (clang), each in a build tree of its own:
#   -DVELL_SANITIZE="address;undefined"   every target, tests included
#   -DVELL_SANITIZE=thread                 for the concurrency tests
#   -DVELL_FUZZ=ON                         libFuzzer targets (with address;undefined)

set(VELL_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address;undefined or thread")
option(VELL_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(VELL_SANITIZE)
    string(REPLACE ";" "," vell_sanitizers "${VELL_SANITIZE}")
    add_compile_options(-fsanitize=${vell_sanitizers} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${vell_sanitizers})
    if("undefined" IN_LIST VELL_SANITIZE)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

if(VELL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
