# The reverb engine: plain C++, no framework, shared by the plug-in, the tests and the benchmarks.

add_library(vell_engine STATIC
    source/engine/VocalVerbCore.cpp
    source/engine/VocalVerbCore.h
    source/engine/VocalVerbParameters.h)
target_include_directories(vell_engine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")
target_link_libraries(vell_engine PRIVATE vell_warnings)
