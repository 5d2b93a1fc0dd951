# The twelve factory programs as host presets, written at build time by vell_make_presets
# from the built VST3 (see tools/presets/MakePresets.cpp):
#  - the LV2 bundle gets presets.ttl and its manifest entries, after the bundle's description
#    has been written and mended, so the built and installed bundle always lists them;
#  - VellVst3Presets writes the twelve .vstpreset files into build/vst3-presets/.

include(BuildTools)
vell_add_build_tool(vell_make_presets tools/presets/MakePresets.cpp)
target_compile_definitions(vell_make_presets PRIVATE JUCE_PLUGINHOST_VST3=1)
target_link_libraries(vell_make_presets PRIVATE PkgConfig::VELL_SYSTEM_LIBS)

set(VELL_VST3_BUNDLE "${VELL_ARTEFACTS_DIR}/VST3/Vell.vst3")

# Runs after the framework's description step and its mend (POST_BUILD steps run in the
# order they were added), from the VST3 build of the same code.
add_dependencies(Vell_LV2 vell_make_presets Vell_VST3)
add_custom_command(TARGET Vell_LV2 POST_BUILD
    COMMAND ${vell_make_presets_COMMAND} "${VELL_VST3_BUNDLE}" --lv2 "$<TARGET_FILE_DIR:Vell_LV2>"
    VERBATIM)

set(VELL_VST3_PRESETS_DIR "${CMAKE_CURRENT_BINARY_DIR}/vst3-presets")
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/vst3-presets.stamp"
    BYPRODUCTS "${VELL_VST3_PRESETS_DIR}"
    COMMAND ${vell_make_presets_COMMAND} "${VELL_VST3_BUNDLE}" --vst3 "${VELL_VST3_PRESETS_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_CURRENT_BINARY_DIR}/vst3-presets.stamp"
    DEPENDS vell_make_presets Vell_VST3
    COMMENT "Writing the factory programs as .vstpreset files"
    VERBATIM)
add_custom_target(VellVst3Presets ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/vst3-presets.stamp")
