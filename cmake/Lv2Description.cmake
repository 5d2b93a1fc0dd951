# The LV2 bundle's description, completed after the framework has written it: the parameters'
# definitions and control ports from the plug-in's parameter table, and the mends the schemas
# and hosts need (see tools/lv2/Lv2Description.cpp). The parameters' ports follow the
# framework's own ports 0..8; the wrapper that serves them and the description both take the
# first index from here.

set(VELL_LV2_FIRST_CONTROL_PORT 9)
target_compile_definitions(Vell_LV2 PRIVATE VELL_LV2_FIRST_CONTROL_PORT=${VELL_LV2_FIRST_CONTROL_PORT})

juce_add_console_app(vell_lv2_description PRODUCT_NAME "vell_lv2_description")
target_sources(vell_lv2_description PRIVATE
    tools/lv2/Lv2Description.cpp
    source/processor/ParameterTable.cpp)
target_compile_definitions(vell_lv2_description PRIVATE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    VELL_LV2_URI="${VELL_LV2_URI}")
target_link_libraries(vell_lv2_description PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags)

# In sanitizer builds the tool runs with the leak suppressions the tests use.
set(vell_run_lv2_description vell_lv2_description)
if(VELL_SANITIZE)
    set(vell_run_lv2_description "${CMAKE_COMMAND}" -E env
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
        $<TARGET_FILE:vell_lv2_description>)
endif()

# Runs right after the framework's own description step (POST_BUILD steps run in the order
# they were added), every time the bundle's binary is linked and described afresh.
add_dependencies(Vell_LV2 vell_lv2_description)
add_custom_command(TARGET Vell_LV2 POST_BUILD
    COMMAND ${vell_run_lv2_description} "$<TARGET_FILE_DIR:Vell_LV2>" ${VELL_LV2_FIRST_CONTROL_PORT}
    VERBATIM)
