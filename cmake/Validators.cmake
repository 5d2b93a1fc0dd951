# The standard validators on the built bundles: pluginval at strictness 10 (VST3 with
# Steinberg's validator, and LV2; in order and shuffled), Steinberg's validator in its extended
# mode, and the LV2 schema check. pluginval and Steinberg's validator are not Debian packages;
# they are looked for beside the project, as the shared tools provide them. Without them the
# steps are skipped with one line saying so.

set(VELL_VALIDATORS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../shared/tools/validators"
    CACHE PATH "Folder holding the prebuilt pluginval and vst3-validator")

set(_vell_validate sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/validators/validate.sh")
set(_vell_bundles "${VELL_VALIDATORS_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/Vell_artefacts/$<CONFIG>/VST3/Vell.vst3" "$<TARGET_FILE_DIR:Vell_LV2>" "${VELL_LV2_URI}")

add_test(NAME validate_lv2_schema COMMAND ${_vell_validate} lv2-schema ${_vell_bundles})

if(EXISTS "${VELL_VALIDATORS_DIR}/pluginval" AND EXISTS "${VELL_VALIDATORS_DIR}/vst3-validator")
    foreach(step vst3 vst3-shuffled lv2 lv2-shuffled vst3-validator)
        add_test(NAME validate_${step} COMMAND ${_vell_validate} ${step} ${_vell_bundles})
        set_tests_properties(validate_${step} PROPERTIES TIMEOUT 1800)
    endforeach()
else()
    add_test(NAME validators_not_found
        COMMAND sh -c "echo 'pluginval and vst3-validator not found in $1: validator steps skipped'; exit 77"
                sh "${VELL_VALIDATORS_DIR}")
    set_tests_properties(validators_not_found PROPERTIES SKIP_RETURN_CODE 77)
endif()
