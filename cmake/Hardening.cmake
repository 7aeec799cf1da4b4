# Debian's hardening flags (FORTIFY, stack protector, -z relro -z now) for
# optimised builds, as dpkg-buildflags gives them with every feature on. Debug
# and sanitizer builds stay as they are: FORTIFY needs optimisation, and the
# sanitizers bring their own checks.
include_guard (GLOBAL)

option (VESSA_HARDENING "Add dpkg-buildflags' hardening flags to optimised builds" ON)

find_program (VESSA_DPKG_BUILDFLAGS dpkg-buildflags)

# The Windows cross-build links with mingw's ld, which knows none of the ELF options.
if (VESSA_HARDENING AND VESSA_DPKG_BUILDFLAGS AND NOT VESSA_SANITIZE AND NOT WIN32
    AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    foreach (kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
        execute_process (COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all"
                                 "${VESSA_DPKG_BUILDFLAGS}" --get ${kind}
                         WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                         OUTPUT_VARIABLE _vessa_flags_${kind}
                         OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()

    # The build type's own -O level comes later on the command line and wins.
    string (APPEND CMAKE_C_FLAGS " ${_vessa_flags_CPPFLAGS} ${_vessa_flags_CFLAGS}")
    string (APPEND CMAKE_CXX_FLAGS " ${_vessa_flags_CPPFLAGS} ${_vessa_flags_CXXFLAGS}")
    string (APPEND CMAKE_EXE_LINKER_FLAGS " ${_vessa_flags_LDFLAGS}")
    string (APPEND CMAKE_SHARED_LINKER_FLAGS " ${_vessa_flags_LDFLAGS}")
    message (STATUS "Vessa: hardening flags from dpkg-buildflags")
endif()
