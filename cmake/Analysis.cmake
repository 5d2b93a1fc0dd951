# Measurements of rendered audio (the reverberation time): plain C++, no framework, shared by
# the engine's tests and vell-render so that both measure the same way.

add_library(vell_analysis STATIC
    source/analysis/DecayTime.cpp
    source/analysis/DecayTime.h)
target_include_directories(vell_analysis PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")
target_link_libraries(vell_analysis PRIVATE vell_warnings)
