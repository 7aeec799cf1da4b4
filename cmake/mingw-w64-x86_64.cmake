# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# variant, which std::thread needs). Programs built here run under Wine.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (VESSA_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER   ${VESSA_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${VESSA_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${VESSA_MINGW_TRIPLE}-windres)

# Libraries come from the mingw sysroot and from the prefix that
# tools/build-windows.sh fills; never from the build machine.
set (CMAKE_FIND_ROOT_PATH /usr/${VESSA_MINGW_TRIPLE} ${VESSA_WINDOWS_DEPS})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESSA_WINDOWS_DEPS)

# Checks that run what they compiled (and GoogleTest's discovery) run it under
# Wine; without an emulator CMake's check_c_source_runs crashes when cross-compiling.
find_program (VESSA_WINE NAMES wine64 wine)
if (VESSA_WINE)
    set (CMAKE_CROSSCOMPILING_EMULATOR ${VESSA_WINE})
endif()

# One self-contained exe: the C and C++ runtimes and winpthread linked in.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# JUCE's CMake support (and its native juceaide) come from the build machine's
# Debian package; its module sources compile for any target.
if (NOT JUCE_DIR OR NOT EXISTS "${JUCE_DIR}")
    file (GLOB _vessa_juce_dirs /usr/lib/*/cmake/JUCE-*)
    list (GET _vessa_juce_dirs 0 _vessa_juce_dir)
    set (JUCE_DIR "${_vessa_juce_dir}" CACHE PATH "JUCE's CMake package of the build machine" FORCE)
endif()
