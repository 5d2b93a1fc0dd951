# libFuzzer targets over hostile state blocks and properties files.

function(vell_add_fuzzer name source)
    add_executable(${name} ${source})
    vell_link_shared_code(${name})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

vell_add_fuzzer(vell_fuzz_state tests/fuzz/FuzzState.cpp)
vell_add_fuzzer(vell_fuzz_editor_size tests/fuzz/FuzzEditorSize.cpp)
