# Helper programs. They run the plug-in's own shared code, never a copy of it.

# Redraws the backplate picture: vell_draw_backplate assets/VellBackplate_Bordeaux_v1.png
add_executable(vell_draw_backplate tools/backplate/DrawBackplate.cpp)
vell_link_shared_code(vell_draw_backplate)

# Renders the editor to a PNG: vell_editor_screenshot docs/editor.png
add_executable(vell_editor_screenshot tools/screenshot/EditorScreenshot.cpp)
vell_link_shared_code(vell_editor_screenshot)

# The offline renderer: vell-render [options] [INPUT] OUTPUT
add_executable(vell-render
    tools/render/RenderMain.cpp
    tools/render/Options.cpp
    tools/render/Configure.cpp
    tools/render/Render.cpp
    tools/render/Outputs.cpp
    tools/render/Report.cpp
    tools/render/AudioInput.cpp
    tools/render/AudioOutput.cpp
    tools/render/SafeFiles.cpp
    tools/render/DemoPhrase.cpp
    tools/render/Plots.cpp)
vell_link_shared_code(vell-render)
target_link_libraries(vell-render PRIVATE vell_analysis vell_warnings)
# --version prints the project's version, stated once, in the top-level CMakeLists.txt.
target_compile_definitions(vell-render PRIVATE VELL_VERSION="${PROJECT_VERSION}")
