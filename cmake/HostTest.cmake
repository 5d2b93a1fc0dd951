# Programs that host the built VST3 and LV2 bundles through the framework's own plug-in
# hosting, as a DAW would: the host test (wrapper and bundle faults show up there) and the
# side-by-side benchmark.

function(vell_add_hosting_program name)
    juce_add_console_app(${name} PRODUCT_NAME "${name}")
    target_sources(${name} PRIVATE ${ARGN})
    target_compile_definitions(${name} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        VELL_VST3_BINARY="$<TARGET_FILE:Vell_VST3>"
        VELL_LV2_BUNDLE="$<TARGET_FILE_DIR:Vell_LV2>"
        VELL_LV2_URI="${VELL_LV2_URI}")
    target_link_libraries(${name} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags
        PkgConfig::VELL_SYSTEM_LIBS)
    add_dependencies(${name} Vell_VST3 Vell_LV2)

    # The LV2 libraries bundled with the framework (serd, sord, lilv) call C callbacks through
    # pointers of a slightly different type; the function-type check would stop at them.
    if("undefined" IN_LIST VELL_SANITIZE)
        target_compile_options(${name} PRIVATE -fno-sanitize=function)
    endif()
endfunction()

vell_add_hosting_program(vell_host_tests tests/host/HostTest.cpp tests/TestMain.cpp)
target_link_libraries(vell_host_tests PRIVATE GTest::gtest)

# The factory programs' presets as hosts load them; the parameter table gives the values'
# ranges and texts.
target_sources(vell_host_tests PRIVATE tests/host/PresetTest.cpp tests/host/AtomSequenceTest.cpp
                                      source/processor/ParameterTable.cpp)
target_compile_definitions(vell_host_tests PRIVATE VELL_VST3_PRESETS_DIR="${VELL_VST3_PRESETS_DIR}")
add_dependencies(vell_host_tests VellVst3Presets)

# The hosted callbacks under LLVM's RealtimeSanitizer runtime, where Debian ships it.
if(VELL_RTSAN_RUNTIME AND NOT VELL_SANITIZE)
    target_compile_definitions(vell_host_tests PRIVATE VELL_WITH_RTSAN=1)
    vell_link_realtime_sanitizer(vell_host_tests)
endif()

gtest_discover_tests(vell_host_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${VELL_TEST_ENVIRONMENT};LV2_PATH=")

# The hosted audio callbacks under the allocation and lock probe, which interposes the
# allocator itself and so cannot share a program with a sanitizer runtime.
if(NOT VELL_SANITIZE)
    vell_add_hosting_program(vell_hosted_probe_tests tests/host/HostedProbeTest.cpp tests/support/CallbackProbe.cpp
                             tests/TestMain.cpp)
    target_include_directories(vell_hosted_probe_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(vell_hosted_probe_tests PRIVATE GTest::gtest ${CMAKE_DL_LIBS})
    gtest_discover_tests(vell_hosted_probe_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "${VELL_TEST_ENVIRONMENT};LV2_PATH=")
endif()

add_test(NAME lilv_lists_lv2_bundle
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/lilv_lists_bundle.sh"
            "$<TARGET_FILE_DIR:Vell_LV2>/.." "${VELL_LV2_URI}")
add_test(NAME lilv_lists_lv2_presets
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/lilv_lists_presets.sh"
            "$<TARGET_FILE_DIR:Vell_LV2>/.." "${VELL_LV2_URI}" "${VELL_VST3_PRESETS_DIR}")

# Ardour's preset list, through its Lua session tool. Outside the sanitizer trees: Ardour
# cannot load a bundle that needs the sanitizer runtime.
if(NOT VELL_SANITIZE)
    find_program(VELL_ARDOUR_LUA ardour7-lua)
    if(VELL_ARDOUR_LUA)
        add_test(NAME ardour_lists_lv2_presets
            COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/ardour_lists_presets.sh"
                    "${VELL_ARDOUR_LUA}" "$<TARGET_FILE_DIR:Vell_LV2>/.." "${VELL_LV2_URI}" "${VELL_VST3_PRESETS_DIR}")
        set_tests_properties(ardour_lists_lv2_presets PROPERTIES TIMEOUT 400)
    else()
        add_test(NAME ardour_not_found
            COMMAND sh -c "echo 'ardour7-lua not found (Debian package ardour): Ardour preset check skipped'; exit 77")
        set_tests_properties(ardour_not_found PROPERTIES SKIP_RETURN_CODE 77)
    endif()
endif()

# A real DAW: Ardour 7, headless (ardour7-lua on the Dummy backend), saves and reloads a
# session with the build's LV2 and VST3 on a stereo and a mono track (tests/host/ardour).
# Not in sanitizer builds: their plug-ins expect the sanitizer runtime from the host.
if(NOT VELL_SANITIZE)
    add_test(NAME ardour_session_round_trip
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/ardour/round_trip.sh"
                "$<TARGET_FILE_DIR:Vell_VST3>/../.." "$<TARGET_FILE_DIR:Vell_LV2>"
                "${CMAKE_CURRENT_BINARY_DIR}/ardour-round-trip")
    set_tests_properties(ardour_session_round_trip PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
endif()

# Side-by-side speed of the engine, the hosted plug-in and its open-source peers.
if(VELL_BUILD_BENCH)
    vell_add_hosting_program(vell_side_by_side bench/SideBySide.cpp source/processor/ParameterTable.cpp)
    target_link_libraries(vell_side_by_side PRIVATE vell_engine)
    target_compile_definitions(vell_side_by_side PRIVATE JUCE_PLUGINHOST_LADSPA=1)
endif()

# The long-run check (tools/soak.sh builds and runs it in the sanitizer tree); not a test.
vell_add_hosting_program(vell_soak tools/soak/Soak.cpp)
