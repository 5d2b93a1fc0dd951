# Tests: GoogleTest through CTest. Engine tests build without the framework; the
# processor tests link the plug-in's own shared code target.

find_package(GTest REQUIRED)
include(GoogleTest)

# Every test that runs the framework gets a scratch HOME inside the build tree: the framework
# and the editor keep settings files under HOME, and no test may touch the user's own.
set(VELL_TEST_ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/test-home")

# One GoogleTest program, its tests registered with CTest one by one.
#   vell_add_test_suite(<target> SOURCES <files>... [WITH_FRAMEWORK] [LIBRARIES <libraries>...] [TIMEOUT <seconds>]
#                       [PREFIX <test name prefix>] [FILTER <GoogleTest filter>])
# WITH_FRAMEWORK: the program runs the plug-in's shared code, with the framework initialised
# by tests/TestMain.cpp, and its tests get the scratch HOME. Without it the program is plain
# C++ on the engine. TIMEOUT applies to each test; PREFIX tells apart the tests of two
# programs built from the same sources; FILTER registers only the tests it selects.
function(vell_add_test_suite name)
    cmake_parse_arguments(PARSE_ARGV 1 suite "WITH_FRAMEWORK" "TIMEOUT;PREFIX;FILTER" "SOURCES;LIBRARIES")
    add_executable(${name} ${suite_SOURCES})
    set(properties)
    if(suite_WITH_FRAMEWORK)
        target_sources(${name} PRIVATE tests/TestMain.cpp)
        vell_link_shared_code(${name})
        target_link_libraries(${name} PRIVATE GTest::gtest ${suite_LIBRARIES})
        list(APPEND properties ENVIRONMENT "${VELL_TEST_ENVIRONMENT}")
    else()
        target_link_libraries(${name} PRIVATE ${suite_LIBRARIES} vell_warnings GTest::gtest_main)
    endif()
    if(suite_TIMEOUT)
        list(APPEND properties TIMEOUT ${suite_TIMEOUT})
    endif()
    set(options)
    if(suite_PREFIX)
        list(APPEND options TEST_PREFIX "${suite_PREFIX}")
    endif()
    if(suite_FILTER)
        list(APPEND options TEST_FILTER "${suite_FILTER}")
    endif()
    if(properties)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 ${options} PROPERTIES ${properties})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 ${options})
    endif()
endfunction()

# The engine written straight from its formulas: the reference the optimised engine must match.
add_library(vell_reference_engine STATIC tests/reference/ReferenceVocalVerbCore.cpp)
target_include_directories(vell_reference_engine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests"
    "${CMAKE_CURRENT_SOURCE_DIR}/source")
target_link_libraries(vell_reference_engine PRIVATE vell_warnings)

# The engine tests run twice: on the engine as shipped (every late-network build this
# processor has), and on the engine built without any vector code, as processors without
# vector units run it.
vell_add_engine(vell_engine_scalar NO_VECTOR_CODE)
foreach(engine vell_engine vell_engine_scalar)
    if(engine STREQUAL "vell_engine")
        set(prefix "")
    else()
        set(prefix "scalar-only.")
    endif()
    vell_add_test_suite(${engine}_tests
        SOURCES
            tests/engine/EngineTestUtils.h
            tests/engine/DelayMemoryTest.cpp
            tests/engine/EngineMathTest.cpp
            tests/engine/EngineParametersTest.cpp
            tests/engine/EngineStagesTest.cpp
            tests/engine/EngineBehaviourTest.cpp
            tests/engine/ReferenceMatchTest.cpp
        LIBRARIES ${engine} vell_analysis vell_reference_engine
        PREFIX "${prefix}")
endforeach()

vell_add_test_suite(vell_analysis_tests
    SOURCES tests/analysis/DecayTimeTest.cpp
    LIBRARIES vell_analysis)

if(VELL_BUILD_PLUGIN)
    vell_add_test_suite(vell_processor_tests WITH_FRAMEWORK
        SOURCES
            tests/processor/ParameterLayoutTest.cpp
            tests/processor/SavedStateTest.cpp
            tests/processor/AudioCallbackTest.cpp
            tests/processor/TempoTest.cpp
        LIBRARIES ${CMAKE_DL_LIBS})
    if(NOT VELL_SANITIZE)
        # Interposes malloc and the lock calls, which the sanitizers' runtimes own.
        target_sources(vell_processor_tests PRIVATE tests/processor/RealtimeSafetyTest.cpp tests/support/CallbackProbe.cpp)
        target_include_directories(vell_processor_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    endif()

    # The tests that need a window able to take the keyboard focus, or a window the display
    # paints, run on a virtual display of their own (below); the rest need no display.
    set(VELL_EDITOR_FOCUS_TESTS "EditorKeyboard.TheFocusedKnobCarriesAnAmberRing")
    set(VELL_EDITOR_PAINT_TESTS "EditorWindow.IsPaintedAgainAfterIdling")
    vell_add_test_suite(vell_editor_tests WITH_FRAMEWORK
        SOURCES
            tests/editor/DrawingTest.cpp
            tests/editor/EditorLayoutTest.cpp
            tests/editor/EditorInputTest.cpp
            tests/editor/EditorWindowTest.cpp
            tests/editor/FactoryProgramsTest.cpp
            tests/editor/RememberedSizeTest.cpp
            tests/editor/PredelayMenuTest.cpp
        FILTER "-${VELL_EDITOR_FOCUS_TESTS}:${VELL_EDITOR_PAINT_TESTS}")
    # Not in the sanitizer trees, like the other tests that open windows on a virtual display.
    if(NOT VELL_SANITIZE)
        add_test(NAME editor_focus_under_virtual_display
            COMMAND xvfb-run -a $<TARGET_FILE:vell_editor_tests> "--gtest_filter=${VELL_EDITOR_FOCUS_TESTS}")
        add_test(NAME editor_repaints_under_virtual_display
            COMMAND xvfb-run -a $<TARGET_FILE:vell_editor_tests> "--gtest_filter=${VELL_EDITOR_PAINT_TESTS}")
        set_tests_properties(editor_focus_under_virtual_display editor_repaints_under_virtual_display
            PROPERTIES ENVIRONMENT "${VELL_TEST_ENVIRONMENT}")
    endif()

    include(HostTest)
endif()

if(VELL_BUILD_PLUGIN)
    add_test(NAME standalone_opens_under_virtual_display
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/standalone_opens.sh" "$<TARGET_FILE:Vell_Standalone>")
    add_test(NAME standalone_command_line_without_display
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/standalone_command_line.sh" "$<TARGET_FILE:Vell_Standalone>"
                "${PROJECT_VERSION}" "${CMAKE_CURRENT_SOURCE_DIR}/packaging/vell.1")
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
    vell_add_test_suite(vell_render_tests WITH_FRAMEWORK
        SOURCES tests/render/RenderTest.cpp tests/render/RenderSafetyTest.cpp)
    target_compile_definitions(vell_render_tests PRIVATE VELL_RENDER_BINARY="$<TARGET_FILE:vell-render>"
        VELL_PROJECT_VERSION="${PROJECT_VERSION}")
    add_dependencies(vell_render_tests vell-render)
    target_include_directories(vell_render_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
endif()

if(VELL_BUILD_PLUGIN)
    vell_add_test_suite(vell_reliability_tests WITH_FRAMEWORK
        SOURCES tests/reliability/TortureTest.cpp
        TIMEOUT 600)
endif()

# The audio callback under LLVM's RealtimeSanitizer runtime: one test, the whole program.
if(VELL_BUILD_PLUGIN AND VELL_RTSAN_RUNTIME AND NOT VELL_SANITIZE)
    add_executable(vell_rtsan_tests tests/reliability/RealtimeSanitizerTest.cpp tests/TestMain.cpp)
    vell_link_shared_code(vell_rtsan_tests)
    target_link_libraries(vell_rtsan_tests PRIVATE GTest::gtest)
    vell_link_realtime_sanitizer(vell_rtsan_tests)
    add_test(NAME realtime_sanitizer_in_process COMMAND vell_rtsan_tests)
    set_tests_properties(realtime_sanitizer_in_process PROPERTIES
        ENVIRONMENT "${VELL_TEST_ENVIRONMENT}" TIMEOUT 600)
endif()
