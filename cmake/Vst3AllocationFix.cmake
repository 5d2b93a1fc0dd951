# The framework's VST3 wrapper (JUCE 7.0.5) copies each bus's channel mapping, a small
# std::vector, on every audio block: an allocation on the audio thread. The wrapper reaches
# that code through <juce_audio_processors/format_types/juce_VST3Common.h>, so the VST3 target
# gets a patched copy of that one header, made here in the build tree, ahead of the
# framework's module folder on its include path. The repository holds no framework code.
#
# The change is one line; if the line is not found (another framework version), configuring
# stops, so the fix is never silently left out. A framework that no longer copies the mapping
# needs no fix: delete this file and its include.

set(_vell_vst3_common "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
set(_vell_overlay "${CMAKE_CURRENT_BINARY_DIR}/juce-overlay")
set(_vell_copied_line "            const auto mapping = map[busIndex];")
set(_vell_borrowed_line "            const auto& mapping = map[busIndex];")

include(FrameworkPatch)
file(READ "${_vell_vst3_common}" _vell_text)
vell_replace_once(_vell_text "${_vell_copied_line}" "${_vell_borrowed_line}" "${_vell_vst3_common}"
                  "The VST3 wrapper's per-block copy of the channel mapping")
vell_write_if_changed("${_vell_overlay}/juce_audio_processors/format_types/juce_VST3Common.h" "${_vell_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vell_vst3_common}")

target_include_directories(Vell_VST3 BEFORE PRIVATE "${_vell_overlay}")
