# JUCE's modules, each compiled exactly once, in two static libraries:
#   vessa_juce_engine  juce_core, juce_events, juce_data_structures and juce_graphics
#                      (the banners are juce::Images): all that store/ and platform/ get;
#   vessa_juce_gui     juce_gui_basics on top of it, for ui/, app/ and the window tests.
# vessa_juce_core is the first with only juce_core to include, for base/. Each is
# compiled against a folder that holds only its own modules, so a GUI include in
# store/ or platform/ does not build. Modal loops are permitted only so the
# tests can pump the message loop; the client never runs one.
get_target_property (_vessa_juce_modules_dir juce_core INTERFACE_JUCE_MODULE_PATH)
set (VESSA_ENGINE_JUCE_MODULES juce_core juce_events juce_data_structures juce_graphics)

# A folder in the build tree that shows only the named modules (links to JUCE's own).
function (vessa_juce_module_folder name)
    set (folder "${CMAKE_BINARY_DIR}/juce-modules-${name}")
    file (MAKE_DIRECTORY "${folder}")

    foreach (module IN LISTS ARGN)
        if (NOT EXISTS "${folder}/${module}")
            file (CREATE_LINK "${_vessa_juce_modules_dir}/${module}" "${folder}/${module}" SYMBOLIC)
        endif()
    endforeach()

    set (VESSA_JUCE_MODULES_${name} "${folder}" PARENT_SCOPE)
endfunction()

vessa_juce_module_folder (core juce_core)
vessa_juce_module_folder (engine ${VESSA_ENGINE_JUCE_MODULES})

#===============================================================================
add_library (vessa_juce_engine STATIC)

list (TRANSFORM VESSA_ENGINE_JUCE_MODULES PREPEND "juce::" OUTPUT_VARIABLE _vessa_engine_module_targets)
target_link_libraries (vessa_juce_engine
    PRIVATE
        ${_vessa_engine_module_targets}
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Debian's JUCE is repacked without its own copies of libpng, libjpeg and zlib.
if (WIN32)
    target_link_libraries (vessa_juce_engine PUBLIC ${VESSA_WINDOWS_IMAGE_LIBRARIES})
else()
    target_link_libraries (vessa_juce_engine PUBLIC juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions (vessa_juce_engine
    PUBLIC
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    INTERFACE
        $<TARGET_PROPERTY:vessa_juce_engine,COMPILE_DEFINITIONS>)

target_include_directories (vessa_juce_engine INTERFACE "${VESSA_JUCE_MODULES_engine}")

# JUCE's own sources are not ours to keep warning-free.
target_compile_options (vessa_juce_engine PRIVATE -w)

#===============================================================================
# juce_core alone, for base/: the same compiled library, with only juce_core to include.
add_library (vessa_juce_core INTERFACE)
target_include_directories (vessa_juce_core INTERFACE "${VESSA_JUCE_MODULES_core}")
target_compile_definitions (vessa_juce_core INTERFACE $<TARGET_PROPERTY:vessa_juce_engine,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries (vessa_juce_core INTERFACE
    $<LINK_ONLY:vessa_juce_engine>
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

#===============================================================================
# Only juce_gui_basics' own sources: linking its module target would compile the
# modules it depends on a second time.
get_target_property (_vessa_gui_sources juce_gui_basics INTERFACE_SOURCES)
include (JucePatch)
add_library (vessa_juce_gui STATIC ${_vessa_gui_sources})

if (_vessa_gui_quote_dir)
    target_compile_options (vessa_juce_gui PRIVATE "SHELL:-iquote \"${_vessa_gui_quote_dir}\"")
endif()

target_link_libraries (vessa_juce_gui PUBLIC vessa_juce_engine)
target_include_directories (vessa_juce_gui PUBLIC "${_vessa_juce_modules_dir}")
target_compile_definitions (vessa_juce_gui PUBLIC JUCE_MODULE_AVAILABLE_juce_gui_basics=1)
target_compile_options (vessa_juce_gui PRIVATE -w)

# What the module asks for under MinGW: big objects, and DXGI for the displays.
if (WIN32)
    target_compile_options (vessa_juce_gui PRIVATE -Wa,-mbig-obj)
    target_link_libraries (vessa_juce_gui PUBLIC dxgi)
endif()
