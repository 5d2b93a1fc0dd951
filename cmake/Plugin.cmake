# The plug-in: one shared code target (Vell) and its VST3, LV2 and Standalone wrappers.

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's JUCE bundles none of these codecs; use the system's.
pkg_check_modules(VELL_SYSTEM_LIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg flac ogg vorbis vorbisenc vorbisfile)

set(VELL_LV2_URI "https://quorvane.audio/plugins/vell")
set(VELL_FORMATS VST3 LV2 Standalone)
if(APPLE AND DEFINED VELL_AAX_SDK_PATH)
    juce_set_aax_sdk_path("${VELL_AAX_SDK_PATH}")
    list(APPEND VELL_FORMATS AAX)
endif()

juce_add_plugin(Vell
    PRODUCT_NAME "Vell"
    COMPANY_NAME "Quorvane"
    COMPANY_WEBSITE "https://quorvane.audio"
    DESCRIPTION "Musical true-stereo vocal space processor"
    VERSION ${PROJECT_VERSION}
    BUNDLE_ID "audio.quorvane.vell"
    PLUGIN_MANUFACTURER_CODE Qvrn
    PLUGIN_CODE Vell
    FORMATS ${VELL_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Reverb
    LV2URI "${VELL_LV2_URI}"
    LV2_SHARED_LIBRARY_NAME Vell
    AAX_IDENTIFIER audio.quorvane.vell
    AAX_CATEGORY AAX_ePlugInCategory_Reverb
    DISABLE_AAX_BYPASS FALSE
    DISABLE_AAX_MULTI_MONO FALSE)

target_sources(Vell PRIVATE
    source/common/NoteValues.cpp
    source/processor/PluginProcessor.cpp
    source/processor/ParameterTable.cpp
    source/processor/SavedStateRules.cpp
    source/editor/PluginEditor.cpp
    source/editor/PredelayNoteMenu.cpp
    source/editor/RememberedEditorSize.cpp
    source/editor/VellLookAndFeel.cpp
    source/editor/VellStereoMeter.cpp)

# The backplate picture, compiled in as VellAssets::VellBackplate_Bordeaux_v1_png.
juce_add_binary_data(VellAssets
    HEADER_NAME VellAssets.h
    NAMESPACE VellAssets
    SOURCES "${PROJECT_SOURCE_DIR}/assets/VellBackplate_Bordeaux_v1.png")

# The generator above re-runs only when its list of inputs changes; touch that list
# whenever the picture itself changes, so a redrawn backplate is compiled in.
set(vell_assets_list "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_VellAssets/JuceLibraryCode/input_file_list")
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/VellAssets.stamp"
    BYPRODUCTS "${vell_assets_list}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${vell_assets_list}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_CURRENT_BINARY_DIR}/VellAssets.stamp"
    DEPENDS "${PROJECT_SOURCE_DIR}/assets/VellBackplate_Bordeaux_v1.png")
add_custom_target(VellAssetsInputs DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/VellAssets.stamp")
add_dependencies(VellAssets VellAssetsInputs)

target_compile_definitions(Vell
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_JACK=1
        JucePlugin_LV2URI="${VELL_LV2_URI}"
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_link_libraries(Vell
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        vell_engine
        VellAssets
        PkgConfig::VELL_SYSTEM_LIBS
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Debian's JUCE drops the LV2 URI from the compiled code (the bundle would list but not
# instantiate); the shared code above and the LV2 wrapper both get it explicitly.
target_compile_definitions(Vell_LV2 PRIVATE JucePlugin_LV2URI="${VELL_LV2_URI}")

# The LV2 entry points are a thin wrapper that gives the parameters real control ports
# (see source/lv2/VellLv2Wrapper.cpp). The framework's own entry points are renamed in its
# LV2 translation unit (the wrapper undefines these names and calls the renamed ones).
target_sources(Vell_LV2 PRIVATE source/lv2/VellLv2Wrapper.cpp source/lv2/VellLv2UiWrapper.cpp)
target_compile_definitions(Vell_LV2 PRIVATE
    lv2_descriptor=vell_juce_lv2_descriptor
    lv2ui_descriptor=vell_juce_lv2ui_descriptor)

# The Standalone app's own command line (--help, --version) and its display check, which run
# before the framework starts (see the file).
target_sources(Vell_Standalone PRIVATE source/standalone/CommandLine.cpp)
target_compile_definitions(Vell_Standalone PRIVATE VELL_VERSION="${PROJECT_VERSION}")
target_link_libraries(Vell_Standalone PRIVATE ${CMAKE_DL_LIBS})

include(Vst3AllocationFix)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    include(X11IdleRepaintFix)
endif()

# Framework code only: the VST3 SDK trips a false positive in GCC 12.
target_compile_options(Vell_VST3 PRIVATE -Wno-stringop-overflow)
target_link_options(Vell_VST3 PRIVATE -Wno-stringop-overflow)

include(Lv2Description)

set(VELL_ARTEFACTS_DIR "${CMAKE_CURRENT_BINARY_DIR}/Vell_artefacts/$<CONFIG>")

# The plug-in binaries are optimised across the whole program, the linker running its jobs in
# parallel. Tests and tools link the same objects without it: the shared code's objects also
# carry ordinary machine code, so none of the dozen programs that link them repeats a
# whole-program pass of most of a minute. (The framework's own LTO target would hand -flto to
# every program that links the shared code.)
# (GCC's fat objects are what lets the other programs skip the pass; other compilers keep the
# framework's own whole-program settings for everything.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(Vell PUBLIC $<$<CONFIG:Release>:-flto -ffat-lto-objects>)
    foreach(wrapper Vell_VST3 Vell_LV2 Vell_Standalone)
        target_link_options(${wrapper} PRIVATE $<$<CONFIG:Release>:-flto=auto>)
    endforeach()
else()
    target_link_libraries(Vell PUBLIC juce::juce_recommended_lto_flags)
endif()

# Programs that run the plug-in's own code in process (tests, tools) link the shared code
# target and see the module headers and settings it was compiled with, never a second copy.
function(vell_link_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Vell,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Vell,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Vell)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Without this the linker would take up the objects' whole-program form by itself.
        target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-fno-lto>)
    endif()
endfunction()

# In sanitizer builds the plug-in modules take the sanitizer runtime from the program that
# loads them, so they may leave its symbols undefined.
if(VELL_SANITIZE)
    target_link_options(Vell_VST3 PRIVATE -Wl,-z,undefs)
    target_link_options(Vell_LV2 PRIVATE -Wl,-z,undefs)
endif()
