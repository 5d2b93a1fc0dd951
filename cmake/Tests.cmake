# Tests: GoogleTest through CTest. Engine tests build without the framework; the
# processor tests link the plug-in's own shared code target.

find_package(GTest REQUIRED)
include(GoogleTest)

# The engine written straight from its formulas: the reference the optimised engine must match.
add_library(vell_reference_engine STATIC tests/reference/ReferenceVocalVerbCore.cpp)
target_include_directories(vell_reference_engine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(vell_reference_engine PUBLIC vell_engine PRIVATE vell_warnings)

add_executable(vell_engine_tests
    tests/engine/EngineTestUtils.h
    tests/engine/EngineParametersTest.cpp
    tests/engine/EngineStagesTest.cpp
    tests/engine/EngineBehaviourTest.cpp
    tests/engine/ReferenceMatchTest.cpp)
target_link_libraries(vell_engine_tests PRIVATE vell_engine vell_analysis vell_reference_engine vell_warnings GTest::gtest_main)
gtest_discover_tests(vell_engine_tests DISCOVERY_TIMEOUT 60)

if(VELL_BUILD_PLUGIN)
    add_executable(vell_processor_tests
        tests/processor/ParameterLayoutTest.cpp
        tests/processor/SavedStateTest.cpp
        tests/processor/AudioCallbackTest.cpp
        tests/TestMain.cpp)
    if(NOT VELL_SANITIZE)
        # Interposes malloc and the lock calls, which the sanitizers' runtimes own.
        target_sources(vell_processor_tests PRIVATE tests/processor/RealtimeSafetyTest.cpp tests/support/CallbackProbe.cpp)
        target_include_directories(vell_processor_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    endif()
    vell_link_shared_code(vell_processor_tests)
    target_link_libraries(vell_processor_tests PRIVATE GTest::gtest ${CMAKE_DL_LIBS})
    gtest_discover_tests(vell_processor_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/test-home")

    add_executable(vell_editor_tests
        tests/editor/DrawingTest.cpp
        tests/editor/EditorTest.cpp
        tests/editor/RememberedSizeTest.cpp
        tests/TestMain.cpp)
    vell_link_shared_code(vell_editor_tests)
    target_link_libraries(vell_editor_tests PRIVATE GTest::gtest)
    gtest_discover_tests(vell_editor_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/test-home")

    include(HostTest)
endif()

if(VELL_BUILD_PLUGIN)
    add_test(NAME standalone_opens_under_virtual_display
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/standalone_opens.sh" "$<TARGET_FILE:Vell_Standalone>")
endif()

# Outside the sanitizer trees (whose binaries need the sanitizer runtime in the loading
# program): the Standalone through a JACK server, and the standard validators.
if(VELL_BUILD_PLUGIN AND NOT VELL_SANITIZE)
    add_test(NAME standalone_plays_through_jack
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/standalone_jack.sh" "$<TARGET_FILE:Vell_Standalone>")
    set_tests_properties(standalone_plays_through_jack PROPERTIES TIMEOUT 300)
    include(Validators)
endif()

if(VELL_BUILD_PLUGIN)
    add_executable(vell_render_tests tests/render/RenderTest.cpp tests/render/RenderSafetyTest.cpp tests/TestMain.cpp)
    vell_link_shared_code(vell_render_tests)
    target_link_libraries(vell_render_tests PRIVATE GTest::gtest)
    target_compile_definitions(vell_render_tests PRIVATE VELL_RENDER_BINARY="$<TARGET_FILE:vell-render>"
        VELL_PROJECT_VERSION="${PROJECT_VERSION}")
    add_dependencies(vell_render_tests vell-render)
    gtest_discover_tests(vell_render_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/test-home")
endif()

if(VELL_BUILD_PLUGIN)
    add_executable(vell_reliability_tests tests/reliability/TortureTest.cpp tests/TestMain.cpp)
    vell_link_shared_code(vell_reliability_tests)
    target_link_libraries(vell_reliability_tests PRIVATE GTest::gtest)
    gtest_discover_tests(vell_reliability_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/test-home" TIMEOUT 600)
endif()

# The audio callback under LLVM's RealtimeSanitizer runtime (Debian's libclang-rt-19-dev).
find_file(VELL_RTSAN_RUNTIME libclang_rt.rtsan-x86_64.a PATHS /usr/lib/llvm-19/lib/clang/19/lib/linux NO_DEFAULT_PATH)
if(VELL_BUILD_PLUGIN AND VELL_RTSAN_RUNTIME AND NOT VELL_SANITIZE)
    add_executable(vell_rtsan_tests tests/reliability/RealtimeSanitizerTest.cpp tests/TestMain.cpp)
    vell_link_shared_code(vell_rtsan_tests)
    target_link_libraries(vell_rtsan_tests PRIVATE GTest::gtest
        -Wl,--whole-archive "${VELL_RTSAN_RUNTIME}" -Wl,--no-whole-archive ${CMAKE_DL_LIBS} rt)
    add_test(NAME realtime_sanitizer_in_process COMMAND vell_rtsan_tests)
    set_tests_properties(realtime_sanitizer_in_process PROPERTIES
        ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/test-home" TIMEOUT 600)
endif()
