# The reverb engine: plain C++, no framework, shared by the plug-in, the tests and the benchmarks.

# xsimd is header-only; its CMake package would also pull in an optional library (xtl) that
# the engine does not use, so only the headers are looked up.
find_path(VELL_XSIMD_INCLUDE_DIR xsimd/xsimd.hpp REQUIRED)

set(VELL_ENGINE_SOURCES
    source/engine/Diffuser.cpp
    source/engine/InputStage.cpp
    source/engine/LateNetwork.cpp
    source/engine/LateNetworkScalar.cpp
    source/engine/LateNetworkSse2.cpp
    source/engine/LateNetworkAvx2.cpp
    source/engine/LateNetworkAvx512.cpp
    source/engine/ParameterSmoothing.cpp
    source/engine/VocalVerbCore.cpp
    source/engine/WetShaper.cpp)

# The late network's wider builds get their instruction sets file by file; the engine picks
# one at run time, so the rest of the code runs on any x86-64 processor.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set_source_files_properties(source/engine/LateNetworkAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    set_source_files_properties(source/engine/LateNetworkAvx512.cpp PROPERTIES
        COMPILE_OPTIONS "-mavx512f;-mavx512dq;-mavx2;-mfma")
endif()

# One engine library. VECTOR_CODE OFF builds every stage in plain C++ only, so the tests also
# check the build that processors without vector units run.
function(vell_add_engine name)
    cmake_parse_arguments(ARG "NO_VECTOR_CODE" "" "" ${ARGN})
    add_library(${name} STATIC ${VELL_ENGINE_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")
    target_include_directories(${name} SYSTEM PUBLIC "${VELL_XSIMD_INCLUDE_DIR}")
    target_link_libraries(${name} PRIVATE vell_warnings)
    # Rounding is written out in the code (see Simd.h), never left to the compiler's contraction.
    target_compile_options(${name} PRIVATE -ffp-contract=off)
    if(ARG_NO_VECTOR_CODE)
        target_compile_definitions(${name} PUBLIC VELL_NO_VECTOR_CODE=1)
    endif()
    # Hidden symbols: a plug-in binary exports only its entry points, so two plug-ins in one
    # host never bind to each other's engine, and calls inside the engine stay direct.
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

vell_add_engine(vell_engine)
