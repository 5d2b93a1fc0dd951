# The framework's Linux window (JUCE 7.0.5) runs a timer at the display's refresh rate for as
# long as the window exists, open, minimised or hidden, painted or not: sixty wake-ups a second
# of a host's message thread for an editor that has nothing to draw. The timer is what carries
# a window's repaints to the screen, so it cannot simply go; here it stops once the window has
# nothing left to paint (no region waiting, no paint in flight to the display, and the paint
# buffer let go, which the framework does three seconds after the last paint) and nobody
# listens for the vertical blank, and the next repaint starts it again. Every repaint passes
# through the window's repaint manager, including the ones the display asks for when a
# minimised or hidden window shows again, so no repaint is lost. A vertical-blank listener
# keeps the timer running; one attached while the window is idle gets its first call with the
# next repaint (this product attaches none).
#
# The window is compiled in the module's own translation unit, which includes it by a quoted
# path, relative to itself: an overlay ahead on the include path would not be seen. So the
# plug-in's shared code target compiles a copy of that unit (unchanged) beside the patched
# window file, both made here in the build tree, and finds the module's other files through
# the module's folder. The repository holds no framework code.
#
# The change is one block; if the block is not found (another framework version), configuring
# stops, so the fix is never silently left out. A framework whose window timer stops by itself
# needs no fix: delete this file and its include.

set(_vell_gui_dir "${JUCE_MODULES_DIR}/juce_gui_basics")
set(_vell_gui_unit "${_vell_gui_dir}/juce_gui_basics.cpp")
set(_vell_windowing "${_vell_gui_dir}/native/juce_linux_Windowing.cpp")
set(_vell_x11_overlay "${CMAKE_CURRENT_BINARY_DIR}/juce-overlay/juce_gui_basics")

file(READ "${_vell_windowing}" _vell_text)
# The framework's files end their lines with CR LF; match either.
string(FIND "${_vell_text}" "\r\n" _vell_crlf)
if(_vell_crlf EQUAL -1)
    set(_vell_nl "\n")
else()
    set(_vell_nl "\r\n")
endif()

set(_vell_original [[
            else if (Time::getApproximateMillisecondCounter() > lastTimeImageUsed + 3000)
                image = Image();
        }

        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
]])
set(_vell_patched [[
            else if (Time::getApproximateMillisecondCounter() > lastTimeImageUsed + 3000)
                image = Image();

            // Idle: the vertical-blank timer stops until the next repaint starts it again.
            if (regionsNeedingRepaint.isEmpty() && image.isNull() && peer.vBlankListeners.isEmpty()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0)
                peer.vBlankManager.stopTimer();
        }

        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);

            if (! peer.vBlankManager.isTimerRunning())
                peer.updateVBlankTimer();
        }
]])
string(REPLACE "\n" "${_vell_nl}" _vell_original "${_vell_original}")
string(REPLACE "\n" "${_vell_nl}" _vell_patched "${_vell_patched}")

include(FrameworkPatch)
vell_replace_once(_vell_text "${_vell_original}" "${_vell_patched}" "${_vell_windowing}"
                  "The Linux window's repaint manager (its idle branch and repaint())")

# The module's unit, which must include the window file by its quoted path.
file(READ "${_vell_gui_unit}" _vell_unit_text)
string(FIND "${_vell_unit_text}" "#include \"native/juce_linux_Windowing.cpp\"" _vell_included_at)
if(_vell_included_at EQUAL -1)
    message(FATAL_ERROR "${_vell_gui_unit} no longer includes native/juce_linux_Windowing.cpp; "
                        "update cmake/X11IdleRepaintFix.cmake.")
endif()

vell_write_if_changed("${_vell_x11_overlay}/native/juce_linux_Windowing.cpp" "${_vell_text}")
vell_write_if_changed("${_vell_x11_overlay}/juce_gui_basics.cpp" "${_vell_unit_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vell_windowing}" "${_vell_gui_unit}")

# The module hands its unit to every target that links it; the shared code target (the only
# one of the plug-in's targets that compiles the module) takes the copy instead. The tools
# and test hosts keep the framework as it is.
get_target_property(_vell_gui_sources juce_gui_basics INTERFACE_SOURCES)
list(FIND _vell_gui_sources "${_vell_gui_unit}" _vell_unit_index)
if(_vell_unit_index EQUAL -1)
    message(FATAL_ERROR "The module juce_gui_basics no longer lists ${_vell_gui_unit} as its source; "
                        "update cmake/X11IdleRepaintFix.cmake.")
endif()
set(_vell_choice "$<IF:$<BOOL:$<TARGET_PROPERTY:VELL_IDLE_REPAINT_FIX>>,${_vell_x11_overlay}/juce_gui_basics.cpp,${_vell_gui_unit}>")
list(REMOVE_AT _vell_gui_sources ${_vell_unit_index})
list(INSERT _vell_gui_sources ${_vell_unit_index} "${_vell_choice}")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${_vell_gui_sources}")
set_target_properties(Vell PROPERTIES VELL_IDLE_REPAINT_FIX ON)
# The copy's other quoted includes are found in the module's folder.
set_source_files_properties("${_vell_x11_overlay}/juce_gui_basics.cpp" PROPERTIES
    COMPILE_OPTIONS "-iquote;${_vell_gui_dir}")
