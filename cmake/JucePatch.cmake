# juce_gui_basics compiled with one file changed by patches/juce-x11-window-manager.patch
# (why is written at the top of the patch). The module's unity source and the patched
# file are copied into the build folder; the copy's other includes are found in the
# installed module through -iquote, since a quoted include looks beside the including
# file first. Sets _vessa_gui_sources and _vessa_gui_quote_dir for Juce.cmake.
# Windows builds take the module as it is: the file holds X11 code only.

set (_vessa_juce_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-x11-window-manager.patch")
set (_vessa_gui_quote_dir "")

if (NOT WIN32)
    set (_vessa_gui_module "${_vessa_juce_modules_dir}/juce_gui_basics")
    set (_vessa_gui_copy "${CMAKE_BINARY_DIR}/juce-gui-patched/juce_gui_basics")
    set (_vessa_x11_file "native/x11/juce_linux_XWindowSystem.cpp")

    file (MAKE_DIRECTORY "${_vessa_gui_copy}/native/x11")
    configure_file ("${_vessa_gui_module}/juce_gui_basics.cpp" "${_vessa_gui_copy}/juce_gui_basics.cpp" COPYONLY)

    # The file has CRLF line ends; the patch is kept with LF ones.
    file (READ "${_vessa_gui_module}/${_vessa_x11_file}" _vessa_x11_text)
    string (REPLACE "\r" "" _vessa_x11_text "${_vessa_x11_text}")
    file (WRITE "${_vessa_gui_copy}/${_vessa_x11_file}.orig" "${_vessa_x11_text}")

    find_program (VESSA_PATCH_PROGRAM patch REQUIRED)
    execute_process (
        COMMAND "${VESSA_PATCH_PROGRAM}" --quiet --forward --reject-file=- -o "${_vessa_gui_copy}/${_vessa_x11_file}.new"
                "${_vessa_gui_copy}/${_vessa_x11_file}.orig" "${_vessa_juce_patch}"
        RESULT_VARIABLE _vessa_patch_result
        OUTPUT_VARIABLE _vessa_patch_output
        ERROR_VARIABLE _vessa_patch_output)

    if (NOT _vessa_patch_result EQUAL 0)
        message (FATAL_ERROR "The JUCE patch ${_vessa_juce_patch} does not apply to ${_vessa_gui_module}:\n${_vessa_patch_output}")
    endif()

    # Rewritten only when it changed, so a new configure does not rebuild the module.
    configure_file ("${_vessa_gui_copy}/${_vessa_x11_file}.new" "${_vessa_gui_copy}/${_vessa_x11_file}" COPYONLY)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                  "${_vessa_juce_patch}" "${_vessa_gui_module}/${_vessa_x11_file}")

    list (TRANSFORM _vessa_gui_sources REPLACE "^${_vessa_gui_module}/juce_gui_basics\\.cpp$" "${_vessa_gui_copy}/juce_gui_basics.cpp")
    if (NOT "${_vessa_gui_copy}/juce_gui_basics.cpp" IN_LIST _vessa_gui_sources)
        message (FATAL_ERROR "juce_gui_basics.cpp is not among the module's sources: ${_vessa_gui_sources}")
    endif()

    set (_vessa_gui_quote_dir "${_vessa_gui_module}")
endif()
