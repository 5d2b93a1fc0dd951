# Script, run after the framework has written the LV2 description (dsp.ttl):
#  - declares the plug-in as an lv2:ReverbPlugin as well as an lv2:Plugin;
#  - gives the scale points of the selectors the same units as their default, minimum and
#    maximum (the framework writes them normalised, so a host's menu would offer 0, 0.33...
#    where the parameter expects the choice index 0, 1, ...).
# Usage: cmake -DTTL_FILE=<path to dsp.ttl> -P Lv2TtlFix.cmake

cmake_minimum_required(VERSION 3.22)

file(READ "${TTL_FILE}" ttl)

if(NOT ttl MATCHES "lv2:ReverbPlugin")
    string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:ReverbPlugin, lv2:Plugin ;" patched "${ttl}")
    if(patched STREQUAL ttl)
        message(FATAL_ERROR "No plug-in class found in ${TTL_FILE}")
    endif()
    set(ttl "${patched}")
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
