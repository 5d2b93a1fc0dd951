# Script, run after the framework has written the LV2 description of the bundle:
#  - declares the plug-in as an lv2:ReverbPlugin as well as an lv2:Plugin, and as a
#    doap:Project, which is what the maintainer and release entries belong to;
#  - gives the scale points of the selectors the same units as their default, minimum and
#    maximum (the framework writes them normalised, so a host's menu would offer 0, 0.33...
#    where the parameter expects the choice index 0, 1, ...);
#  - drops what the LV2 schemas do not allow: an empty maintainer e-mail address,
#    ui:noUserResize among the editor's extension data (the editor is resizable) and
#    opts:interface among its features (it is extension data, listed there too);
#  - defines the program property the framework stores in its preset's state.
# The plug-in's URI, its parameters' URIs and its state stay exactly as the framework writes
# them. The selectors and the switch keep their lv2:portProperty (enumeration, toggled), which
# the schemas allow on ports only: hosts built on the framework read these hints from
# parameters too, and show a menu and a switch because of them. Each mend checks that it found what it mends, so a changed generator fails the build.
# Usage: cmake -DBUNDLE_DIR=<path to Vell.lv2> -P Lv2TtlFix.cmake

cmake_minimum_required(VERSION 3.22)

set(TTL_FILE "${BUNDLE_DIR}/dsp.ttl")

# Replaces text that must be there (or already be mended) in the variable named by VAR.
function(vell_mend var old new)
    string(FIND "${${var}}" "${old}" at)
    if(at EQUAL -1)
        string(FIND "${${var}}" "${new}" done)
        if(done EQUAL -1 OR new STREQUAL "")
            message(FATAL_ERROR "LV2 description: expected text not found: ${old}")
        endif()
        return()
    endif()
    string(REPLACE "${old}" "${new}" result "${${var}}")
    set(${var} "${result}" PARENT_SCOPE)
endfunction()

file(READ "${TTL_FILE}" ttl)

string(REPLACE "\ta lv2:ReverbPlugin, lv2:Plugin ;" "\ta lv2:Plugin ;" ttl "${ttl}") # mended by an older script
vell_mend(ttl "\ta lv2:Plugin ;" "\ta lv2:ReverbPlugin, lv2:Plugin, doap:Project ;")
if(ttl MATCHES "foaf:mbox <> ;")
    vell_mend(ttl "\t\tfoaf:mbox <> ;\n" "")
endif()

# Work section by section (blank-line separated); semicolons are Turtle syntax, so they are
# swapped out while the text is held as a CMake list.
string(REPLACE ";" "<semicolon>" ttl "${ttl}")
string(REPLACE "\n\n" ";" sections "${ttl}")
set(result "")
foreach(section IN LISTS sections)
    if(section MATCHES "lv2:enumeration"
       AND section MATCHES "lv2:minimum ([0-9]+) ")
        set(minimum "${CMAKE_MATCH_1}")
        string(REGEX MATCH "lv2:maximum ([0-9]+)[\t ]" unused "${section}")
        set(maximum "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "rdf:value [^ ]+ " points "${section}")
        list(LENGTH points count)
        math(EXPR expected "${maximum} - ${minimum} + 1")
        if(maximum AND count EQUAL expected)
            set(rest "${section}")
            set(done "")
            set(index ${minimum})
            while(TRUE)
                string(FIND "${rest}" "rdf:value " at)
                if(at EQUAL -1)
                    break()
                endif()
                string(SUBSTRING "${rest}" 0 ${at} head)
                math(EXPR after "${at} + 10")
                string(SUBSTRING "${rest}" ${after} -1 tail)
                string(FIND "${tail}" " " end)
                string(SUBSTRING "${tail}" ${end} -1 tail)
                string(APPEND done "${head}rdf:value ${index}")
                math(EXPR index "${index} + 1")
                set(rest "${tail}")
            endwhile()
            set(section "${done}${rest}")
        endif()
    endif()
    list(APPEND result "${section}")
endforeach()
string(REPLACE ";" "\n\n" ttl "${result}")
string(REPLACE "<semicolon>" ";" ttl "${ttl}")

file(WRITE "${TTL_FILE}" "${ttl}")

# The editor's description.
file(READ "${BUNDLE_DIR}/ui.ttl" ui)
if(ui MATCHES "ui:noUserResize")
    vell_mend(ui "\t\tui:noUserResize ,\n" "")
endif()
vell_mend(ui "\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:resize ,\n\t\topts:options ;")
file(WRITE "${BUNDLE_DIR}/ui.ttl" "${ui}")

# The manifest: the program property of the preset's state, defined with a label.
file(READ "${BUNDLE_DIR}/manifest.ttl" manifest)
if(NOT manifest MATCHES "a rdf:Property")
    string(REGEX MATCH "<([^>]*):Program>" program "${manifest}")
    if(NOT program)
        message(FATAL_ERROR "LV2 description: no program property in the manifest")
    endif()
    vell_mend(manifest "@prefix xsd:" "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix xsd:")
    string(APPEND manifest "\n${program}\n\ta rdf:Property ;\n\trdfs:label \"program\" ;\n\trdfs:range xsd:int .\n")
endif()
file(WRITE "${BUNDLE_DIR}/manifest.ttl" "${manifest}")

