# The reverb engine: plain C++, no framework, shared by the plug-in, the tests and the benchmarks.

# xsimd is header-only; its CMake package would also pull in an optional library (xtl) that
# the engine does not use, so only the headers are looked up.
find_path(VELL_XSIMD_INCLUDE_DIR xsimd/xsimd.hpp REQUIRED)

set(VELL_ENGINE_SOURCES
    source/engine/DelayMemory.cpp
    source/engine/Diffuser.cpp
    source/engine/InputStage.cpp
    source/engine/late/LateNetwork.cpp
    source/engine/ParameterSmoothing.cpp
    source/engine/VocalVerbCore.cpp
    source/engine/WetShaper.cpp)

# The late network's builds, each a file of its own with its instruction sets, as the engine's
# list of builds names them; the engine picks one at run time, so the rest of the code runs on
# any x86-64 processor.
set(VELL_LATE_BUILDS_HEADER "${CMAKE_CURRENT_SOURCE_DIR}/source/engine/late/Builds.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELL_LATE_BUILDS_HEADER}")
file(READ "${VELL_LATE_BUILDS_HEADER}" VELL_LATE_BUILDS_TEXT)
string(REGEX MATCHALL "X \\([a-z0-9]+, \"[^\"]*\"\\)" VELL_LATE_BUILD_ROWS "${VELL_LATE_BUILDS_TEXT}")
if(NOT VELL_LATE_BUILD_ROWS)
    message(FATAL_ERROR "No late-network builds listed in ${VELL_LATE_BUILDS_HEADER}")
endif()
foreach(row IN LISTS VELL_LATE_BUILD_ROWS)
    string(REGEX MATCH "X \\(([a-z0-9]+), \"([^\"]*)\"\\)" row "${row}")
    set(file "source/engine/late/builds/${CMAKE_MATCH_1}.cpp")
    set(flags "${CMAKE_MATCH_2}")
    list(APPEND VELL_ENGINE_SOURCES "${file}")
    if(flags AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
        separate_arguments(flags UNIX_COMMAND "${flags}")
        set_source_files_properties("${file}" PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
endforeach()

# One engine library. NO_VECTOR_CODE builds every stage in plain C++ only, so the tests also
# check the build that processors without vector units run; STAGE_TIMES counts the cycles of
# each stage (engine/StageTimes.h), for the benchmark's table.
function(vell_add_engine name)
    cmake_parse_arguments(ARG "NO_VECTOR_CODE;STAGE_TIMES" "" "" ${ARGN})
    add_library(${name} STATIC ${VELL_ENGINE_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")
    target_include_directories(${name} SYSTEM PUBLIC "${VELL_XSIMD_INCLUDE_DIR}")
    target_link_libraries(${name} PRIVATE vell_warnings)
    # Rounding is written out in the code (see Simd.h), never left to the compiler's contraction.
    target_compile_options(${name} PRIVATE -ffp-contract=off)
    if(ARG_NO_VECTOR_CODE)
        target_compile_definitions(${name} PUBLIC VELL_NO_VECTOR_CODE=1)
    endif()
    if(ARG_STAGE_TIMES)
        target_compile_definitions(${name} PUBLIC VELL_STAGE_TIMES=1)
    endif()
    # Hidden symbols: a plug-in binary exports only its entry points, so two plug-ins in one
    # host never bind to each other's engine, and calls inside the engine stay direct.
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

vell_add_engine(vell_engine)
