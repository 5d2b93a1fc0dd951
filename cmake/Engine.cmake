# The reverb engine: plain C++, no framework, shared by the plug-in, the tests and the benchmarks.

add_library(vell_engine STATIC
    source/engine/VocalVerbCore.cpp
    source/engine/VocalVerbCore.h
    source/engine/FlushToZero.h
    source/engine/VocalVerbParameters.h)
target_include_directories(vell_engine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")
target_link_libraries(vell_engine PRIVATE vell_warnings)

# Hidden symbols: a plug-in binary exports only its entry points, so two plug-ins in one host
# never bind to each other's engine, and calls inside the engine stay direct.
set_target_properties(vell_engine PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
