# The host test: loads the built VST3 and LV2 bundles through the framework's own plug-in
# hosting, as a DAW would, so wrapper and bundle faults show up.

juce_add_console_app(vell_host_tests PRODUCT_NAME "vell_host_tests")
target_sources(vell_host_tests PRIVATE tests/host/HostTest.cpp tests/TestMain.cpp)
target_compile_definitions(vell_host_tests PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    VELL_VST3_BINARY="$<TARGET_FILE:Vell_VST3>"
    VELL_LV2_BUNDLE="$<TARGET_FILE_DIR:Vell_LV2>"
    VELL_LV2_URI="${VELL_LV2_URI}")
target_link_libraries(vell_host_tests PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags
    PkgConfig::VELL_SYSTEM_LIBS
    GTest::gtest)
add_dependencies(vell_host_tests Vell_VST3 Vell_LV2)

gtest_discover_tests(vell_host_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/test-home;LV2_PATH=")

add_test(NAME lilv_lists_lv2_bundle
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/lilv_lists_bundle.sh"
            "$<TARGET_FILE_DIR:Vell_LV2>/.." "${VELL_LV2_URI}")

# Side-by-side speed of the engine, the hosted plug-in and its open-source peers.
if(VELL_BUILD_BENCH)
    juce_add_console_app(vell_side_by_side PRODUCT_NAME "vell_side_by_side")
    target_sources(vell_side_by_side PRIVATE bench/SideBySide.cpp)
    target_compile_definitions(vell_side_by_side PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        VELL_VST3_BINARY="$<TARGET_FILE:Vell_VST3>"
        VELL_LV2_BUNDLE="$<TARGET_FILE_DIR:Vell_LV2>"
        VELL_LV2_URI="${VELL_LV2_URI}")
    target_link_libraries(vell_side_by_side PRIVATE
        vell_engine
        juce::juce_audio_processors
        juce::juce_recommended_config_flags
        PkgConfig::VELL_SYSTEM_LIBS)
    add_dependencies(vell_side_by_side Vell_VST3 Vell_LV2)
endif()
