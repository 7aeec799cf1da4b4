# JUCE's modules compiled once into one static library that the engine, the
# screens, the client and the tests all share. Modal loops are permitted only
# so the tests can pump the message loop; the client never runs one.
add_library (vessa_juce STATIC)

target_link_libraries (vessa_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Debian's JUCE is repacked without its own copies of libpng, libjpeg and zlib.
if (WIN32)
    target_link_libraries (vessa_juce PUBLIC ${VESSA_WINDOWS_IMAGE_LIBRARIES})
else()
    target_link_libraries (vessa_juce PUBLIC juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions (vessa_juce
    PUBLIC
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    INTERFACE
        $<TARGET_PROPERTY:vessa_juce,COMPILE_DEFINITIONS>)

target_include_directories (vessa_juce
    INTERFACE $<TARGET_PROPERTY:vessa_juce,INCLUDE_DIRECTORIES>)

# JUCE's own sources are not ours to keep warning-free.
target_compile_options (vessa_juce PRIVATE -w)
