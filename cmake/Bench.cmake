# Benchmarks: they print figures; nothing is asserted on time.

find_package(benchmark REQUIRED)

add_executable(vell_engine_bench bench/EngineBench.cpp)
target_link_libraries(vell_engine_bench PRIVATE vell_engine vell_warnings benchmark::benchmark)

if(VELL_BUILD_PLUGIN)
    # The audio callback against the engine alone (plain timing, interleaved).
    add_executable(vell_processor_bench bench/ProcessorBench.cpp)
    vell_link_shared_code(vell_processor_bench)
endif()

if(VELL_BUILD_PLUGIN)
    # Peak memory and time of vell-render against input length (child processes, getrusage).
    add_executable(vell_render_memory_bench bench/RenderMemoryBench.cpp)
    target_link_libraries(vell_render_memory_bench PRIVATE vell_warnings)
    target_compile_definitions(vell_render_memory_bench PRIVATE VELL_RENDER_BINARY="$<TARGET_FILE:vell-render>")
    add_dependencies(vell_render_memory_bench vell-render)
endif()

# Where the engine's time goes, stage by stage, from a copy of the engine that counts each
# stage's cycles (x86-64 only: it reads the time-stamp counter).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    vell_add_engine(vell_engine_stage_times STAGE_TIMES)
    add_executable(vell_stage_times bench/StageTimes.cpp)
    target_link_libraries(vell_stage_times PRIVATE vell_engine_stage_times vell_warnings)
endif()
