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

file(READ "${_vell_vst3_common}" _vell_text)
string(FIND "${_vell_text}" "${_vell_copied_line}" _vell_at)
if(_vell_at EQUAL -1)
    message(FATAL_ERROR "The VST3 wrapper's per-block copy of the channel mapping was not found in "
                        "${_vell_vst3_common}; check whether this framework version still allocates there "
                        "and update cmake/Vst3AllocationFix.cmake.")
endif()
string(REPLACE "${_vell_copied_line}" "${_vell_borrowed_line}" _vell_text "${_vell_text}")
string(FIND "${_vell_text}" "${_vell_copied_line}" _vell_again)
if(NOT _vell_again EQUAL -1)
    message(FATAL_ERROR "More than one copy of the channel mapping in ${_vell_vst3_common}")
endif()

# Written only when it changes, so reconfiguring does not rebuild the wrapper.
set(_vell_patched "${_vell_overlay}/juce_audio_processors/format_types/juce_VST3Common.h")
if(EXISTS "${_vell_patched}")
    file(READ "${_vell_patched}" _vell_old)
else()
    set(_vell_old "")
endif()
if(NOT _vell_old STREQUAL _vell_text)
    file(WRITE "${_vell_patched}" "${_vell_text}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vell_vst3_common}")

target_include_directories(Vell_VST3 BEFORE PRIVATE "${_vell_overlay}")
