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

# LLVM's RealtimeSanitizer runtime, where Debian ships it (libclang-rt-19-dev). A program that
# links it whole stops at any allocation, lock or system call inside a function marked as
# real-time. Not with the sanitizers above: each runtime wants the allocator to itself.
find_file(VELL_RTSAN_RUNTIME libclang_rt.rtsan-x86_64.a PATHS /usr/lib/llvm-19/lib/clang/19/lib/linux NO_DEFAULT_PATH)

function(vell_link_realtime_sanitizer target)
    target_link_libraries(${target} PRIVATE
        -Wl,--whole-archive "${VELL_RTSAN_RUNTIME}" -Wl,--no-whole-archive ${CMAKE_DL_LIBS} rt)
endfunction()
