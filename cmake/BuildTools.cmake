# Programs the build itself runs (they write parts of the bundles from the plug-in's own code).
# vell_add_build_tool(NAME SOURCES...) makes NAME, a console program on the framework's audio
# processors module with the parameter table compiled in, and sets NAME_COMMAND to the command
# that runs it: in sanitizer builds with the leak suppressions the tests use (system libraries
# that cache for the life of the process).
function(vell_add_build_tool name)
    juce_add_console_app(${name} PRODUCT_NAME "${name}")
    target_sources(${name} PRIVATE ${ARGN} source/processor/ParameterTable.cpp)
    target_compile_definitions(${name} PRIVATE
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        VELL_LV2_URI="${VELL_LV2_URI}")
    target_link_libraries(${name} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags)
    if(VELL_SANITIZE)
        set(${name}_COMMAND "${CMAKE_COMMAND}" -E env
            "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
            $<TARGET_FILE:${name}> PARENT_SCOPE)
    else()
        set(${name}_COMMAND ${name} PARENT_SCOPE)
    endif()
endfunction()
