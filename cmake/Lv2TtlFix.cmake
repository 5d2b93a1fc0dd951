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
#  - gives the twelve parameters real control input ports from FIRST_CONTROL_PORT on (after
#    the framework's own ports), which source/lv2/VellLv2Wrapper.cpp serves: symbol = parameter ID, name, default,
#    range and menu items from the framework's parameter description, the unit from the table
#    below, the selectors lv2:integer + lv2:enumeration, the switch lv2:toggled, and Ardour's
#    auto:automationController, pprop:logarithmic on the ports listed below (the plug-in's own changes reach Ardour's controls through
#    auto:finalize on the output port, which supports auto:automationControl);
#  - removes patch:writable/patch:readable (hosts would show each parameter twice) and the
#    lv2:portProperty of the parameter definitions (the schemas allow it on ports only).
# The plug-in's URI, its parameters' URIs and its state stay exactly as the framework writes
# them. Each mend checks that it found what it mends, so a changed generator fails the build.
# Usage: cmake -DBUNDLE_DIR=<path to Vell.lv2> -DFIRST_CONTROL_PORT=<index> -P Lv2TtlFix.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED FIRST_CONTROL_PORT)
    message(FATAL_ERROR "Lv2TtlFix.cmake needs -DFIRST_CONTROL_PORT=<index>")
endif()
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
# Parameter IDs in the order of the processor's parameter table (the wrapper's port order),
# with their LV2 units (none for the selectors and the switch).
set(port_units decay=s predelay=ms tone=pc focus=pc mix=pc lowcut=hz mudfreq=hz mudgain=db highcut=hz
    type= macro= bypass=)
# The ports whose knob follows a printed scale close to a logarithmic one: hosts that draw
# their own sliders space these logarithmically (the predelay's scale is linear).
set(port_logarithmic decay lowcut mudfreq highcut)
set(port_ids "")
foreach(entry IN LISTS port_units)
    string(REGEX REPLACE "=.*" "" id "${entry}")
    string(REGEX REPLACE ".*=" "" unit "${entry}")
    list(APPEND port_ids "${id}")
    set(unit_${id} "${unit}")
endforeach()

# A Turtle number as a decimal ("9" -> "9.0"), as the port values of the framework's own ports.
function(vell_decimal var value)
    if(value MATCHES "^-?[0-9]+$")
        set(value "${value}.0")
    endif()
    set(${var} "${value}" PARENT_SCOPE)
endfunction()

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
    # A parameter definition (its menu values mended above): remember what its port needs,
    # drop its port properties.
    if(section MATCHES "^plug:([a-z]+)\n\ta lv2:Parameter")
        set(id "${CMAKE_MATCH_1}")
        list(FIND port_ids "${id}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "LV2 description: parameter ${id} has no port entry")
        endif()
        string(REGEX MATCH "\trdfs:label \"([^\"]*)\"" unused "${section}")
        set(label "${CMAKE_MATCH_1}")
        set(port "\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort <semicolon>\n")
        math(EXPR index "${at} + ${FIRST_CONTROL_PORT}")
        string(APPEND port "\t\tlv2:index ${index} <semicolon>\n\t\tlv2:symbol \"${id}\" <semicolon>\n\t\tlv2:name \"${label}\" <semicolon>\n")
        foreach(key default minimum maximum)
            if(NOT section MATCHES "lv2:${key} ([^ \t<]+)")
                message(FATAL_ERROR "LV2 description: no lv2:${key} for ${id}")
            endif()
            vell_decimal(value "${CMAKE_MATCH_1}")
            string(APPEND port "\t\tlv2:${key} ${value} <semicolon>\n")
        endforeach()
        string(APPEND port "\t\tlv2:portProperty auto:automationController <semicolon>\n")
        if(id IN_LIST port_logarithmic)
            string(APPEND port "\t\tlv2:portProperty pprop:logarithmic <semicolon>\n")
        endif()
        if(section MATCHES "lv2:toggled")
            string(APPEND port "\t\tlv2:portProperty lv2:toggled <semicolon>\n")
        elseif(section MATCHES "lv2:enumeration")
            string(APPEND port "\t\tlv2:portProperty lv2:integer , lv2:enumeration <semicolon>\n")
            string(REGEX MATCHALL "\t\trdfs:label \"[^\"]*\" <semicolon>\n\t\trdf:value [0-9.]+" points "${section}")
            if(NOT points)
                message(FATAL_ERROR "LV2 description: no menu items for ${id}")
            endif()
            set(expected 0)
            foreach(point IN LISTS points)
                string(REGEX MATCH "rdfs:label (\"[^\"]*\") <semicolon>\n\t\trdf:value ([0-9.]+)" unused "${point}")
                if(NOT CMAKE_MATCH_2 STREQUAL "${expected}")
                    message(FATAL_ERROR "LV2 description: menu item ${CMAKE_MATCH_1} of ${id} at ${CMAKE_MATCH_2}, expected the index ${expected}")
                endif()
                math(EXPR expected "${expected} + 1")
                vell_decimal(value "${CMAKE_MATCH_2}")
                string(APPEND port "\t\tlv2:scalePoint [ rdfs:label ${CMAKE_MATCH_1} <semicolon> rdf:value ${value} ] <semicolon>\n")
            endforeach()
        endif()
        if(unit_${id})
            string(APPEND port "\t\tunits:unit units:${unit_${id}} <semicolon>\n")
        endif()
        set(port_${id} "${port}")
        string(REGEX REPLACE "\tlv2:portProperty [^\n]*\n" "" section "${section}")
    endif()
    list(APPEND result "${section}")
endforeach()
string(REPLACE ";" "\n\n" ttl "${result}")
set(ports "")
foreach(id IN LISTS port_ids)
    if(NOT DEFINED port_${id})
        message(FATAL_ERROR "LV2 description: no parameter definition for ${id}")
    endif()
    string(APPEND ports "${port_${id}}")
endforeach()
string(REPLACE "<semicolon>" ";" ttl "${ttl}")
string(REPLACE "<semicolon>" ";" ports "${ports}")

# The ports, after the framework's last port (lv2:index 8, "enabled").
if(NOT ttl MATCHES "lv2:symbol \"decay\"")
    set(last_port "\t\tlv2:index 8 ;\n\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n")
    vell_mend(ttl "${last_port}\t] ;" "${last_port}${ports}\t] ;")
endif()
if(NOT ttl MATCHES "@prefix auto:")
    # Ardour publishes no schema for its extension: its two terms are typed here, so that
    # schema checkers (lv2_validate) know what they are.
    set(ttl "@prefix auto:  <http://ardour.org/lv2/automate#> .\n${ttl}")
    string(APPEND ttl "\nauto:automationControl\n\ta rdfs:Class ;\n\trdfs:label \"Ardour automation control message\" .\n"
                      "\nauto:automationController\n\ta lv2:PortProperty ;\n\trdfs:label \"Ardour automation controller\" .\n")
endif()
vell_mend(ttl "\t\tatom:supports\n\t\t\tpatch:Message ;\n\t\tlv2:designation lv2:control ;\n\t\tlv2:index 5 ;"
              "\t\tatom:supports\n\t\t\tpatch:Message ,\n\t\t\tauto:automationControl ;\n\t\tlv2:designation lv2:control ;\n\t\tlv2:index 5 ;")
foreach(block writable readable)
    string(REGEX REPLACE "\tpatch:${block}\n(\t\tplug:[a-z]+ [,;]\n)+" "" ttl "${ttl}")
endforeach()
if(ttl MATCHES "patch:(writable|readable)")
    message(FATAL_ERROR "LV2 description: patch:writable/readable left")
endif()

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

