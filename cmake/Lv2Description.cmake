# The LV2 bundle's description, completed after the framework has written it: the parameters'
# definitions and control ports from the plug-in's parameter table, and the mends the schemas
# and hosts need (see tools/lv2/Lv2Description.cpp). The parameters' ports follow the
# framework's own ports 0..8; the wrapper that serves them and the description both take the
# first index from here.

set(VELL_LV2_FIRST_CONTROL_PORT 9)
target_compile_definitions(Vell_LV2 PRIVATE VELL_LV2_FIRST_CONTROL_PORT=${VELL_LV2_FIRST_CONTROL_PORT})

include(BuildTools)
vell_add_build_tool(vell_lv2_description tools/lv2/Lv2Description.cpp)

# Runs right after the framework's own description step (POST_BUILD steps run in the order
# they were added), every time the bundle's binary is linked and described afresh.
add_dependencies(Vell_LV2 vell_lv2_description)
add_custom_command(TARGET Vell_LV2 POST_BUILD
    COMMAND ${vell_lv2_description_COMMAND} "$<TARGET_FILE_DIR:Vell_LV2>" ${VELL_LV2_FIRST_CONTROL_PORT}
    VERBATIM)
