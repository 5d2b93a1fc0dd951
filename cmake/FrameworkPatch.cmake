# What the build-tree overlays of framework files share: a checked one-place replacement and a
# write that leaves an unchanged file alone.

# Replaces ORIGINAL by PATCHED in the variable named TEXT_VAR, which holds FILE's text. ORIGINAL
# must occur exactly once; otherwise configuring stops with WHAT (what was looked for), so a
# framework version that changed there never builds without the fix or with it misapplied.
function(vell_replace_once text_var original patched file what)
    string(FIND "${${text_var}}" "${original}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${what} was not found as expected in ${file}; check whether this framework "
                            "version still needs the fix, and update ${CMAKE_CURRENT_LIST_FILE}.")
    endif()
    string(REPLACE "${original}" "${patched}" result "${${text_var}}")
    string(FIND "${result}" "${original}" again)
    if(NOT again EQUAL -1)
        message(FATAL_ERROR "More than one copy of ${what} in ${file}")
    endif()
    set(${text_var} "${result}" PARENT_SCOPE)
endfunction()

# Writes TEXT to PATH only when it differs from what PATH holds, so reconfiguring does not
# rebuild what includes the file.
function(vell_write_if_changed path text)
    if(EXISTS "${path}")
        file(READ "${path}" old)
    else()
        set(old "")
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${path}" "${text}")
    endif()
endfunction()
